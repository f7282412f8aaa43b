"""examples/python/train_colors.py runs as the README shows and draws its picture."""
import subprocess
import sys

from conftest import SOURCE_DIR


def test_colour_example_trains_and_draws_the_umatrix(tmp_path):
    picture = tmp_path / "umatrix.png"
    result = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "python" / "train_colors.py"),
                             "--output", str(picture)], stdout=subprocess.PIPE, text=True, check=True)
    # The README's worked example trains the same map with somtool and somtrain.
    assert result.stdout == "quantization error 0.0361, topographic error 0.1750\n"
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
