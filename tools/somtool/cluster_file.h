// The clusters file of `somtool cluster`: CSV with the header row,col,cluster
// and one line per node in row-major order, clusters numbered from 0. `plot
// --clusters` and `view --clusters` read it back for the map in the store.
#pragma once

#include <string>
#include <vector>

// The text of the file for `clusters` (one number per node, row-major) on a
// map of `columns` columns.
std::string clusterFileText(const std::vector<int>& clusters, int columns);

// Reads the file for the map in the store: every node of its geometry must
// appear exactly once, with a cluster number of 0 or more; lines may come in
// any order. Returns the cluster of each node, row-major. Errors name the file
// and the line.
std::vector<int> readClusterFile(const std::string& path);

// The borders between clusters: for each node, whether the node to its right
// (bit 1) and the node below it (bit 2) lie in another cluster.
std::vector<unsigned char> clusterBorders(const std::vector<int>& clusters, int rows, int columns);
