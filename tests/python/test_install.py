"""cmake --install puts the module where Debian's Python finds it: under
lib/python3.X/dist-packages of the prefix, which is on Debian's path for the
prefixes /usr and /usr/local."""
import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("SOMTRAIN_BUILD_DIR")


@pytest.mark.skipif(not BUILD_DIR, reason="needs SOMTRAIN_BUILD_DIR, the build tree to install from")
def test_installed_module_imports_from_the_prefix(tmp_path):
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD_DIR, "--prefix", str(tmp_path)], check=True,
                   stdout=subprocess.DEVNULL)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    folder = tmp_path / "lib" / version / "dist-packages"
    assert [p.name.split(".")[0] for p in folder.iterdir()] == ["somtrain"]
    environment = dict(os.environ, PYTHONPATH=str(folder))
    found = subprocess.run([sys.executable, "-c", "import somtrain; print(somtrain.__file__)"],
                           env=environment, stdout=subprocess.PIPE, text=True, check=True).stdout
    assert found.startswith(str(folder))
    # Debian's Python looks in that folder of /usr/local and of /usr.
    paths = subprocess.run([sys.executable, "-c", "import sys; print(sys.path)"],
                           stdout=subprocess.PIPE, text=True, check=True).stdout
    assert f"/usr/local/lib/{version}/dist-packages" in paths and f"/usr/lib/{version}/dist-packages" in paths
