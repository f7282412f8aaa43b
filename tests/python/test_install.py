"""cmake --install puts the module where the Python it is built for finds it
under the prefix: the site folder that Python already searches there (Debian's
/usr/local/lib/python3.X/dist-packages, the user's ~/.local/lib/python3.X/
site-packages), else lib/python3.X/site-packages of the prefix, the folder the
README puts on PYTHONPATH. A Python that cannot import numpy refuses the
module when it loads it."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

BUILD_DIR = os.environ.get("SOMTRAIN_BUILD_DIR")
VERSION = f"python{sys.version_info.major}.{sys.version_info.minor}"
needs_build = pytest.mark.skipif(not BUILD_DIR, reason="needs SOMTRAIN_BUILD_DIR, the build tree to install from")


def install(prefix, environment=None):
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD_DIR, "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL, env=environment)


def module_names(folder):
    return [p.name.split(".")[0] for p in folder.iterdir()]


def python_in(environment, code, cwd):
    """Runs `code` in this Python with `environment` alone (no PYTHONPATH of the tests)."""
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def plain_environment(**extra):
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE")}
    environment.update(extra)
    return environment


@needs_build
def test_a_prefix_that_python_does_not_search_gets_site_packages_for_pythonpath(tmp_path):
    install(tmp_path / "som")
    folder = tmp_path / "som" / "lib" / VERSION / "site-packages"
    assert module_names(folder) == ["somtrain"]
    assert not (tmp_path / "som" / "lib" / VERSION / "dist-packages").exists()
    # With the README's PYTHONPATH this Python finds it there.
    found = python_in(plain_environment(PYTHONPATH=str(folder)), "import somtrain; print(somtrain.__file__)", tmp_path)
    assert found.returncode == 0, found.stderr
    assert found.stdout.startswith(str(folder))


@needs_build
def test_the_users_local_prefix_is_found_without_pythonpath(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    install(home / ".local", plain_environment(HOME=str(home)))
    folder = home / ".local" / "lib" / VERSION / "site-packages"
    assert module_names(folder) == ["somtrain"]
    found = python_in(plain_environment(HOME=str(home)),
                      "import somtrain; print(somtrain.__file__); print(somtrain.Map(2, 3, 1))", tmp_path)
    assert found.returncode == 0, found.stderr
    module, made = found.stdout.splitlines()
    assert module.startswith(str(folder)) and made == "somtrain.Map(rows=2, cols=3, dimension=1)"


def test_debians_prefixes_are_named_by_their_searched_folders(tmp_path):
    # The folders that this Python searches under /usr/local and /usr, asked
    # without installing there.
    def folder(prefix):
        return subprocess.run([sys.executable, str(SOURCE_DIR / "python" / "module_folder.py"), prefix],
                              stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    for prefix in ("/usr/local", "/usr"):
        named = folder(prefix)
        assert named in sys.path, (prefix, named)
        assert os.path.relpath(named, prefix).split(os.sep)[0] == "lib", (prefix, named)
    assert folder(str(tmp_path)) == str(tmp_path / "lib" / VERSION / "site-packages")


def test_a_python_without_numpy_refuses_the_module_when_it_loads_it(tmp_path):
    # -S leaves the site folders, and numpy in them, out of this Python's
    # path: a Python without numpy. The module's own folder is still on it.
    module_folder = os.environ["PYTHONPATH"]
    refused = subprocess.run([sys.executable, "-S", "-c", "import somtrain"], cwd=tmp_path,
                             env=plain_environment(PYTHONPATH=module_folder), stderr=subprocess.PIPE, text=True)
    assert refused.returncode != 0
    last = refused.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: somtrain: this Python ({sys.executable}, {sys.version.split()[0]}) "
                           "cannot import numpy (No module named 'numpy'), which the module needs; it was built for ")
    assert last.endswith(": run it there, or install numpy for this Python")
