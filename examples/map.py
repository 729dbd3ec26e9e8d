#!/usr/bin/python3
"""Draws a map of VPF coverages from plain SQL results: every area, line and
point feature table of each coverage folder, read through the Meridola ODBC
driver with Geometry=1 as `SELECT id, geometry FROM "<table>"`, the WKT
loaded with shapely and drawn with matplotlib into a PNG.

    examples/map.py OUT.png COVERAGE_FOLDER [COVERAGE_FOLDER ...]
        [--driver NAME] [--title TEXT] [--size INCHES]

Needs Debian's python3-pyodbc, python3-shapely and python3-matplotlib, and
the driver registered with unixODBC under NAME (default Meridola)."""
import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import pyodbc  # noqa: E402
from shapely import wkt  # noqa: E402
from shapely.geometry import MultiPolygon, Polygon  # noqa: E402

# Colours by coverage, cycling for others; areas filled lightly, lines and
# points drawn over them.
PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22", "#17becf", "#ff7f0e"]
KINDS = {".aft": "area", ".lft": "line", ".pft": "point"}


def feature_tables(folder):
    """(kind, table name) of the folder's area, line and point feature tables."""
    out = []
    for name in sorted(os.listdir(folder)):
        kind = KINDS.get(os.path.splitext(name.lower())[1])
        if kind:
            out.append((kind, name))
    return out


def shapes(cursor, table):
    """The shapely geometries of a feature table (rows without one left out)."""
    rows = cursor.execute('SELECT id, geometry FROM "%s"' % table).fetchall()
    return [wkt.loads(r.geometry) for r in rows if r.geometry]


def draw_polygon(ax, polygon, colour):
    parts = polygon.geoms if isinstance(polygon, MultiPolygon) else [polygon]
    for part in parts:
        x, y = part.exterior.xy
        ax.fill(x, y, facecolor=colour, alpha=0.25, edgecolor=colour, linewidth=0.4)
        for hole in part.interiors:
            x, y = hole.xy
            ax.fill(x, y, facecolor="white", edgecolor=colour, linewidth=0.4)


def draw(ax, geometry, colour, kind):
    kind_name = geometry.geom_type
    if kind_name in ("Polygon", "MultiPolygon"):
        draw_polygon(ax, geometry, colour)
    elif kind_name in ("LineString", "MultiLineString"):
        for line in getattr(geometry, "geoms", [geometry]):
            x, y = line.xy
            ax.plot(x, y, color=colour, linewidth=0.6)
    elif kind_name in ("Point", "MultiPoint"):
        for point in getattr(geometry, "geoms", [geometry]):
            ax.plot(point.x, point.y, marker=".", markersize=2, color=colour)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--driver", default="Meridola")
    parser.add_argument("--title", default="")
    parser.add_argument("--size", type=float, default=8.0)
    args = parser.parse_args(argv)

    fig, ax = plt.subplots(figsize=(args.size, args.size))
    counts = {}
    for number, folder in enumerate(args.folders):
        folder = os.path.abspath(folder)
        colour = PALETTE[number % len(PALETTE)]
        connection = pyodbc.connect("DRIVER={%s};DBQ=%s;Geometry=1" % (args.driver, folder),
                                    autocommit=True)
        # Text as single-byte SQL_C_CHAR: a shape is a long text, read in
        # pieces, and unixODBC's conversion of such pieces to wide text
        # writes past pyodbc's buffer.
        connection.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
        connection.setdecoding(pyodbc.SQL_WCHAR, encoding="latin-1")
        connection.setencoding(encoding="latin-1")
        cursor = connection.cursor()
        # Areas first, then lines and points over them.
        for kind in ("area", "line", "point"):
            for table_kind, table in feature_tables(folder):
                if table_kind != kind:
                    continue
                drawn = shapes(cursor, table)
                for geometry in drawn:
                    draw(ax, geometry, colour, kind)
                counts[kind] = counts.get(kind, 0) + len(drawn)
        connection.close()
        ax.plot([], [], color=colour, label=os.path.basename(folder))
    ax.set_aspect("equal", adjustable="datalim")
    ax.legend(loc="upper right", fontsize="small")
    if args.title:
        ax.set_title(args.title)
    ax.tick_params(labelsize="small")
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)
    print("%s: %d areas, %d lines, %d points" % (args.output, counts.get("area", 0),
                                                 counts.get("line", 0), counts.get("point", 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
