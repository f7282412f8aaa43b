// The page of somtool view: what it shows of the map, turned into one HTML
// file that holds its data, style and script inline and loads nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ViewContent {
    std::string title;
    int rows = 0, columns = 0, dimension = 0;
    bool hexagonal = false;          // the cells are hexagons (the map's grid)
    std::vector<std::string> names;  // of the components
    bool scaled = false;             // the weights are in the data's original units
    std::vector<double> weights;     // rows x columns x dimension, row-major nodes
    std::vector<double> umatrix;     // one per node
    bool withData = false;           // the rest is there only with data files
    long long records = 0;
    std::vector<long long> hits;
    std::vector<std::string> labels;                        // distinct labels, by first record
    std::vector<std::vector<std::pair<int, int>>> nodeLabels;  // per node: (label, records), most first
    std::vector<std::vector<std::string>> firstRecords;     // per node: the first records won, described
    std::vector<int> clusters;                              // empty, or one per node
};

// Text as a JSON string, safe inside an HTML script element: "<", ">", "&"
// and the line separators written as \u escapes, so no "</script>" can occur.
std::string jsonString(const std::string& text);

// Text safe in HTML element content.
std::string htmlText(const std::string& text);

std::string viewPageText(const ViewContent& content);
