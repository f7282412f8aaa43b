#!/usr/bin/env python3
"""Writes the bundled example: 400 colours (red, green, blue in 0..1) drawn
around eight base colours, and an initial 12 x 12 map of random colours."""
import random

random.seed(7)
bases = {
    "red": (0.9, 0.1, 0.1), "green": (0.1, 0.8, 0.2), "blue": (0.1, 0.2, 0.9),
    "yellow": (0.95, 0.9, 0.1), "cyan": (0.1, 0.85, 0.9), "magenta": (0.85, 0.1, 0.8),
    "orange": (1.0, 0.55, 0.05), "grey": (0.5, 0.5, 0.5),
}
names = list(bases)
clip = lambda v: min(1.0, max(0.0, v))
with open("colors.dat", "w") as out:
    for n in range(400):
        name = names[n % len(names)]
        rgb = [clip(c + random.gauss(0, 0.06)) for c in bases[name]]
        out.write(f"colour {n}\n{name}\n")
        out.write(" ".join(f"{c:.4f}" for c in rgb) + "\n")
rows, cols = 12, 12
with open("initial.map", "w") as out:
    out.write(f"{rows} {cols}\n")
    for i in range(rows):
        for j in range(cols):
            out.write(f"{i} {j}\n")
            out.write(" ".join(f"{random.random():.6f}" for _ in range(3)) + "\n")
