"""Prints the folder under an install prefix where this Python finds the
module: the site folder it already searches under that prefix (Debian's
/usr/local/lib/python3.X/dist-packages and /usr/lib/python3/dist-packages,
the user's ~/.local/lib/python3.X/site-packages, a virtual environment's
lib/python3.X/site-packages), else the folder that its scheme for a prefix
names (lib/python3.X/site-packages), which then goes on PYTHONPATH.

    python3 module_folder.py PREFIX
"""
import os
import site
import sys
import sysconfig


def searched_folders():
    folders = list(sys.path)
    # The user's site folder is searched once it exists, which an install
    # into ~/.local makes it.
    if site.ENABLE_USER_SITE is not False:
        folders.append(site.getusersitepackages())
    return folders


def module_folder(prefix):
    root = os.path.realpath(os.path.expanduser(prefix))
    for folder in searched_folders():
        if not folder or os.path.basename(folder) not in ("site-packages", "dist-packages"):
            continue
        relative = os.path.relpath(os.path.realpath(folder), root)
        # lib/... of the prefix itself, not of a prefix within it (/usr/local in /usr).
        if relative.split(os.sep)[0] in ("lib", "lib64"):
            return folder
    scheme = "venv" if "venv" in sysconfig.get_scheme_names() else "posix_prefix"
    return sysconfig.get_path("platlib", scheme, vars={"base": root, "platbase": root})


if __name__ == "__main__":
    print(module_folder(sys.argv[1]))
