#!/usr/bin/python3
"""Trains the bundled colour map from a numpy array and shows its U-matrix.

    PYTHONPATH=build/python examples/python/train_colors.py [--output umatrix.png]

The 400 colours of examples/colors.dat (red, green and blue in 0..1) train a
12 x 12 map drawn at random from their ranges; the U-matrix shows light
borders between the groups of similar colours, beside the trained map
itself drawn in its own colours.
"""
import argparse
import pathlib

import matplotlib
import numpy as np

import somtrain

EXAMPLES = pathlib.Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", help="write the picture to this file instead of showing it")
    arguments = parser.parse_args()
    if arguments.output:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # The records as somtrain reads them; any float64 array of records x 3
    # would do as well.
    colours = somtrain.read_data(EXAMPLES / "colors.dat", dimension=3)
    som = somtrain.Map.random(12, 12, colours, seed=1)
    som.train(colours, iterations=40, beta=12)
    print(f"quantization error {som.quantization_error(colours):.4f}, "
          f"topographic error {som.topographic_error(colours):.4f}")

    figure, (left, right) = plt.subplots(1, 2, figsize=(9, 4.2))
    shown = left.imshow(som.umatrix(), cmap="gray")
    left.set_title("U-matrix")
    figure.colorbar(shown, ax=left, label="mean distance to the neighbours")
    right.imshow(np.clip(som.weights, 0.0, 1.0))
    right.set_title("trained map")
    for axes in (left, right):
        axes.set_xticks([])
        axes.set_yticks([])
    figure.tight_layout()
    if arguments.output:
        figure.savefig(arguments.output)
    else:
        plt.show()


if __name__ == "__main__":
    main()
