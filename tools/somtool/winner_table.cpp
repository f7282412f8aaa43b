/*
 * Builds the table of winners in one step and formats it as CSV in another. The table is a set of
 * parallel vectors in which index r means the same record throughout. The formatter reads the
 * winners' weights from the map again, so the map must stay unchanged between the two calls.
 */
#include "winner_table.h"

#include "command_support.h"
#include "map_access.h"
#include "maps/file_access.h"
#include "maps/record_labels.h"

// `dataFiles` supplies only the labels; the records come from collectRecords, so both must
// describe the same files in the same order.
WinnerTable findWinnerTable(const std::vector<std::string>& dataFiles) {
    const RecordList list = collectRecords();
    WinnerTable table;
    table.file = list.file;
    table.record = list.number;
    table.node = findWinnerNodes(list.records.data(), list.records.size());
    table.label = recordLabels(dataFiles);
    for (std::size_t r = 0; r < list.records.size(); ++r)
        table.distance.push_back(distanceToNode(list.records[r], table.node[r]));
    return table;
}

std::string winnerTableCsv(const WinnerTable& table, const std::vector<std::string>& dataFiles,
                           const std::vector<ColumnInfo>& columns) {
    const MapGeometry map = mapGeometry();
    // Each path is turned into a cell once, then picked by the record's file index.
    std::vector<std::string> fileCells;
    for (const std::string& path : dataFiles) fileCells.push_back(csvCell(path));
    std::string text = "file,record,row,col,distance,label";
    for (const ColumnInfo& column : columns) {
        text += ',';
        text += csvCell(column.name);
    }
    text += "\n";
    for (std::size_t r = 0; r < table.node.size(); ++r) {
        const int node = table.node[r];
        text += fileCells[static_cast<std::size_t>(table.file[r])] + "," + std::to_string(table.record[r]) + "," +
                std::to_string(map.row(node)) + "," + std::to_string(map.column(node)) + "," +
                exactNumber(table.distance[r]) + "," + csvCell(table.label[r]);
        // The winner's weights in the table's units.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            text += ',';
            // Column k describes component k of the node's vector, so `columns` must follow
            // component order.
            text += exactNumber(originalUnits(columns[k], nodeVector(node)[k]));
        }
        text += "\n";
    }
    return text;
}
