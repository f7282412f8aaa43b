/*
 * Holds the texts that somtool prints as help: one page that lists the commands and one page for
 * each command with options of its own. The pages are plain string literals, and those of the
 * commands that read a map end in a shared block of options, built once per wording of -o when the
 * program starts. Nothing ties the texts to the option parsing, so an option, default or output
 * column that changes in a command has to be changed here by hand.
 */
#include <string>

#include "commands.h"

namespace {

// The options of the commands that read a map, with what their -o is.
std::string mapCommandOptions(const char* output) {
    // The literal is made a std::string first because `output` is a char pointer too, and two
    // pointers cannot be added. The text of `output` follows straight after "FILE  " and the line
    // break comes after it, so pass a phrase of one line without a newline at its end.
    return std::string("Common options:\n"
                       "  --param FILE     run parameters (default: param.dat)\n"
                       "  --map FILE       the map (default: weight.final); a checkpoint file\n"
                       "                   (weight.even, weight.odd) is read as the map it holds\n"
                       "  -o, --output FILE  ") +
           output + "\n  -h, --help       show this help\n";
}

// These strings are built during static initialisation, after mapCommandOptions is declared and
// before commandHelp is called from main. Code that asks for a help page from a static initialiser
// of another source file could run before they exist. Each already ends in the -h line and a
// newline, so a page that appends one needs no closing line of its own.
const std::string commonOptions = mapCommandOptions("where the output goes (default: standard output)");
// plot's and view's -o names the picture or the page and cannot be left out.
const std::string plotOptions = mapCommandOptions("the picture (required)");
// Differs from the other two blocks in the -o line alone. An option added to mapCommandOptions
// therefore shows up at once in the pages of all commands that append one of the three blocks.
const std::string viewOptions = mapCommandOptions("the page (required)");

}  // namespace

// The list is written by hand, apart from the branches of commandHelp, so a new command needs an
// entry here and a branch there. The numbering rules at the end hold for the outputs of several
// commands: the third record of the second data file is record 2 of file 1, and the top left node
// is (0, 0). The exit status of check is given here and in its own page, and the two must agree.
std::string overviewHelp() {
    return "Usage: somtool COMMAND [OPTION]... [DATAFILE]...\n"
           "The companion of somtrain: makes initial maps, converts tables into data\n"
           "files and measures and draws trained maps. It reads param.dat, the data\n"
           "files and the maps exactly as somtrain does.\n"
           "\n"
           "Commands:\n"
           "  init      write an initial map (random or linear) for the data files\n"
           "  convert   turn a CSV or whitespace table into a data file and its param.dat\n"
           "  quality   print the quantization and topographic errors of a map\n"
           "  bmu       list the winning node of every record, as CSV\n"
           "  plot      draw the U-matrix, component planes, hit map or RGB view (PNG, SVG)\n"
           "  cluster   group the map's nodes into clusters (k-means or Ward), as CSV\n"
           "  view      write one HTML page in which to explore the map in a browser\n"
           "  watch     follow a training in this folder, iteration by iteration\n"
           "  export    write the codebook, U-matrix, hits or winners as CSV or .npy\n"
           "  train     from a table to a trained map, measured and drawn, in one step\n"
           "  check     report what in param.dat and the data files would train unnoticed\n"
           "            but not as meant (status 0: nothing found, 1: findings, 2: error)\n"

           "  help      show the help of a command\n"
           "\n"
           "Run 'somtool help COMMAND' or 'somtool COMMAND --help' for the options of one,\n"
           "'somtool --version' for the version.\n"
           "Records are numbered from 0 within each data file; nodes are (row, column)\n"
           "from (0, 0). Errors are reported on one line of standard error, exit status 1\n"
           "(2 for check, whose 1 means findings).\n";
}

// Compares the name exactly, letter case included, and returns the page of the first branch that
// matches. Pages of commands that share the map options add commonOptions, plotOptions or
// viewOptions at the end; convert, train, check and watch write out their whole list, since their
// options or the meaning of their -o differ. When adding a page, pick the block whose -o line
// fits, or end the literal with the -h line yourself.
std::string commandHelp(const std::string& command) {
    // The page promises one map per seed on every machine, so a change to the random numbers or to
    // the order in which weights are drawn would break the text as well as users' stored results.
    // The size limit comes from MaxMapSize in param.dat: with 64 there, --rows 64 is accepted by
    // this rule and --rows 65 is not.
    if (command == "init")
        return std::string(
                   "Usage: somtool init --rows R --cols C [--method random|linear] [--seed N]\n"
                   "                    [--param FILE] [-o FILE] DATAFILE...\n"
                   "Writes an initial map of R rows and C columns in the map-file format,\n"
                   "ready for 'somtrain DATAFILE... < FILE'.\n"
                   "\n"
                   "  --rows R, --cols C  the size of the map, 1 to MaxMapSize each\n"
                   "  --method random   every weight uniform between the smallest and largest\n"
                   "                    value of its component over the data (default)\n"
                   "  --method linear   the mean of the data plus the two leading principal\n"
                   "                    directions, scaled by their standard deviations and\n"
                   "                    spread from -1 to +1 over the rows and the columns\n"
                   "  --seed N          seed of the random method (default 1); one seed gives\n"
                   "                    the same map on every machine\n"
                   "\n") +
               commonOptions;
    // The order of the delimiter rule matters: a comma in the first line wins over a tab. A
    // tab-separated table whose first line is "1,5", a tab and "2,5" would be split at the commas,
    // so it needs --delimiter tab. For the scaling, a column running from 10 to 30 turns 20 into
    // 0.5 with minmax. The columns file keeps what is needed to undo this, which is why plot, bmu
    // and export refer back to it.
    if (command == "convert")
        return "Usage: somtool convert [--header] [--delimiter C] [--columns LIST] [--label COLUMN]\n"
               "                       [--scale zscore|minmax] [--columns-out FILE]\n"
               "                       [-o FILE] [--param-out FILE] TABLE\n"
               "Turns a table of one record per row into a data file (on standard output\n"
               "or -o FILE) and prints the param.dat that reads it on standard error (or\n"
               "writes it to --param-out FILE). TABLE - reads the table from standard\n"
               "input. Each record's two header lines hold its number and table line, and\n"
               "the label cell if --label names one.\n"
               "\n"
               "  --header          the first row names the columns\n"
               "  --delimiter C     the cell delimiter: one character, 'tab', or\n"
               "                    'whitespace' for runs of blanks and tabs (default: a\n"
               "                    comma if the first line holds one, else a tab if it\n"
               "                    holds one, else whitespace)\n"
               "  --columns LIST    the columns that form a record, in this order: numbers\n"
               "                    from 1, ranges such as 2-5, or header names (default:\n"
               "                    every column but the label)\n"
               "  --label COLUMN    the column (number from 1, or header name) of a label\n"
               "  --scale zscore    scale every column to mean 0 and standard deviation 1\n"
               "  --scale minmax    scale every column to the range 0 to 1\n"
               "  --columns-out FILE  write the columns file: each component's name and the\n"
               "                    offset and factor that take it back to the table's\n"
               "                    units (plot, bmu and export read it with --columns)\n"
               "  --param-out FILE  write the param.dat to FILE instead of standard error\n"
               "  --iterations N, --max-map-size N, --beta N\n"
               "                    NumberOfIteration, MaxMapSize and Beta of that param.dat\n"
               "                    (defaults 50, 64 and 4)\n"
               "  -o, --output FILE the data file (default: standard output)\n"
               "  -h, --help        show this help\n";
    // Next to each other means one step along a row or a column, so a diagonal counts as an error:
    // with the best node at (2, 3), a second-best at (2, 4) is fine and one at (3, 4) is not. For
    // the purity, a node that wins records labelled a, a and b contributes two agreeing records
    // out of three. The tie rule is spelled out because equal distances would otherwise leave the
    // winner, and with it every measure, open.
    if (command == "quality")
        return std::string(
                   "Usage: somtool quality [--param FILE] [--map FILE] [-o FILE] DATAFILE...\n"
                   "Prints two lines, and a third when the records carry labels:\n"
                   "  quantization error: V   the mean Euclidean distance from each record to\n"
                   "                          its winner\n"
                   "  topographic error: V    the share of records whose best and second-best\n"
                   "                          nodes are not next to each other in one row or\n"
                   "                          one column (0 for a map of one node)\n"
                   "  label purity: V         the share of the records with a label whose label\n"
                   "                          is the most frequent one among the records of\n"
                   "                          their winner (a record's label is its second\n"
                   "                          header line, where 'convert --label' puts it)\n"
                   "Winners follow somtrain's rule: smallest squared distance, ties to the first\n"
                   "node in row-major order.\n"
                   "\n") +
               commonOptions;
    // The header named here is a contract with scripts that read the output, and export --what bmu
    // refers to this page for its CSV form. Component columns come after these fixed ones as an
    // addition, so a reader that goes by the first six columns keeps working when --columns is
    // given.
    if (command == "bmu")
        return std::string(
                   "Usage: somtool bmu [--columns FILE] [--param FILE] [--map FILE] [-o FILE]\n"
                   "                   DATAFILE...\n"
                   "Writes CSV with the header file,record,row,col,distance,label: for every\n"
                   "record its data file, its number in the file (from 0), its winner's row and\n"
                   "column, its Euclidean distance to the winner and its label (its second\n"
                   "header line, where 'convert --label' puts it; empty where there is none).\n"
                   "\n"
                   "  --columns FILE    the columns file of 'convert --columns-out': adds one\n"
                   "                    column per component, headed by its name, with the\n"
                   "                    winner's weight in the table's units\n"
                   "\n") +
               commonOptions;
    // A node on the border has fewer neighbours to average over: a corner with distances 1 and 3
    // gets a U-matrix value of 2. For rgb, a component that leaves 0..1 is stretched over its own
    // range, so with weights from 2 to 6 a weight of 3 is drawn at 0.25; colours of two such maps
    // cannot be compared directly. The picture format follows from the file name alone, which is
    // why there is no format option as in export.
    if (command == "plot")
        return std::string(
                   "Usage: somtool plot --kind umatrix|component|hits|rgb|labels [--component K]\n"
                   "                    [--rgb I,J,K] [--columns FILE [--original-units]]\n"
                   "                    [--param FILE] [--map FILE] -o FILE.png|FILE.svg\n"
                   "                    [DATAFILE...]\n"
                   "Draws the map, as PNG or SVG by the ending of the -o file.\n"
                   "\n"
                   "  --kind umatrix    each node's mean distance to the nodes above, below,\n"
                   "                    left and right of it\n"
                   "  --kind component  the plane of component K (--component K, from 0), or\n"
                   "                    of every component in one sheet without --component\n"
                   "  --kind hits       how many records of the data files each node wins\n"
                   "  --kind rgb        components I, J, K (--rgb, default 0,1,2) as red, green\n"
                   "                    and blue; values in 0..1 are shown as they are, others\n"
                   "                    are stretched over each component's range\n"
                   "  --kind labels     every node in the colour of the most frequent label among\n"
                   "                    the records it wins (white for none), with a legend and\n"
                   "                    the share of the records whose label agrees\n"
                   "  --columns FILE    the columns file of 'convert --columns-out': planes and\n"
                   "                    channels are titled by the components' names\n"
                   "  --original-units  component planes in the table's units (the weights\n"
                   "                    taken back through the columns file's offset and factor)\n"
                   "  --title TEXT      the picture's title instead of the default\n"
                   "  --clusters FILE   draw the borders between the clusters of FILE (from\n"
                   "                    'somtool cluster') on the picture\n"
                   "\n") +
               plotOptions;
    // The listed commands run in an order that matters: convert makes data.dat, param.dat and
    // columns.csv, init makes initial.map from them, and quality and plot need the weight.final of
    // the training. somtrain stands in a subshell after cd, so its file names carry no DIR. With
    // --rows 7 --cols 9, M is 9 and the default radius is 4. Since the page promises the same
    // bytes as these steps, a changed default in one of the commands has to be matched by train.
    if (command == "train")
        return "Usage: somtool train TABLE --rows R --cols C [--iterations N] [--beta B]\n"
               "                     [--scale zscore|minmax] [--init random|linear] [--seed N]\n"
               "                     [--header] [--delimiter C] [--columns LIST] [--label COLUMN]\n"
               "                     -o DIR\n"
               "Converts the table, checks the data, makes an initial map, trains it with\n"
               "somtrain's engine, measures it and draws it, all into the folder DIR (made\n"
               "if missing). Every file has the bytes of the same steps run by hand:\n"
               "  somtool convert [options] --iterations N --beta B --max-map-size M\n"
               "      -o DIR/data.dat --param-out DIR/param.dat --columns-out DIR/columns.csv TABLE\n"
               "  somtool check --param DIR/param.dat DIR/data.dat > DIR/check.txt\n"
               "  somtool init --rows R --cols C --method I --seed S --param DIR/param.dat\n"
               "      -o DIR/initial.map DIR/data.dat\n"
               "  (cd DIR && somtrain data.dat < initial.map)\n"
               "  somtool quality --param DIR/param.dat --map DIR/weight.final\n"
               "      -o DIR/quality.txt DIR/data.dat\n"
               "  somtool plot ... umatrix.png, components.png (--columns), hits.png, and\n"
               "      labels.png with --label\n"
               "where M is the larger of R and C. A progress bar shows on a terminal; at the\n"
               "end a summary of what was done, the findings of the check and the quality.\n"
               "A run that fails removes what it made: DIR itself when it made it, else the\n"
               "files above that it wrote (the others in DIR stay as they were).\n"
               "\n"
               "  --rows R, --cols C  the size of the map\n"
               "  --iterations N    NumberOfIteration (default 50)\n"
               "  --beta B          the first neighbourhood radius (default: half the larger\n"
               "                    of R and C, rounded down)\n"
               "  --scale, --header, --delimiter, --columns, --label\n"
               "                    as for 'somtool convert'\n"
               "  --init random|linear, --seed N\n"
               "                    the initial map, as 'somtool init --method' makes it\n"
               "                    (default random, seed 1)\n"
               "  -o, --output DIR  the folder of the run's files (required)\n"
               "  -h, --help        show this help\n";
    // Status 1 is taken by findings, so errors move to 2 here, unlike in the other commands;
    // scripts can then tell a doubtful file from an unreadable one. As an example of the first
    // finding, 3 lines of 4 numbers give 12 values, too few for a DIMENSION of 14. The command
    // takes neither a map nor an output file, which is why the options are written out instead of
    // adding the shared block.
    if (command == "check")
        return "Usage: somtool check [--param FILE] [DATAFILE...]\n"
               "Reads param.dat and the data files exactly as somtrain does (an error there\n"
               "is reported as somtrain would, with exit status 2), prints how many records\n"
               "each file gives, and one line per finding, naming the file and line:\n"
               "  - records shorter than DIMENSION (NumberOfLines x NumberOfDataInLine less)\n"
               "  - MaxNumberOfData leaves the rest of a file unread\n"
               "  - no record at all (the training would leave the map as it was)\n"
               "  - a data line supplies fewer numbers than NumberOfDataInLine (zeros fill\n"
               "    the rest)\n"
               "  - text that the data files read as several numbers where a person reads\n"
               "    one: exponent forms (5.1e+00), a leading '+', digit groups with commas\n"
               "    (1,234,567), decimal commas (5,1 on a line where every number has one)\n"
               "  - a file that looks like a map file, or like a table (with a header row)\n"
               "  - values that are not finite, or beyond 1e15\n"
               "  - components whose standard deviations differ by more than a factor of\n"
               "    100 (convert --scale zscore gives each the same weight)\n"
               "Exit status: 0 when nothing is found, 1 with findings, 2 on an error.\n"
               "\n"
               "  --param FILE      run parameters (default: param.dat)\n"
               "  -h, --help        show this help\n";
    // The shapes and headers must match what export_command.cpp builds. A map of 10 rows, 15
    // columns and 4 components gives an .npy of shape 10 x 15 x 4, or a CSV of a header and 150
    // lines with 6 cells each. The two forms of bmu differ in content: the .npy has five numeric
    // columns and so leaves out the labels that the CSV carries. The U-matrix is defined in the
    // page of plot, to which this one points, so that definition has to stay there.
    if (command == "export")
        return std::string(
                   "Usage: somtool export --what codebook|umatrix|hits|bmu [--format csv|npy]\n"
                   "                      [--columns FILE [--original-units]] [--param FILE]\n"
                   "                      [--map FILE] -o FILE [DATAFILE...]\n"
                   "Writes the map or one of its measures in a form that numpy, pandas and R\n"
                   "read as it stands: CSV with a header row, or numpy's .npy (version 1.0,\n"
                   "little-endian float64, C order).\n"
                   "\n"
                   "  --what codebook   every node's weights: CSV row,col and one column per\n"
                   "                    component; .npy of shape rows x columns x DIMENSION\n"
                   "  --what umatrix    the U-matrix (see 'somtool help plot'): CSV\n"
                   "                    row,col,umatrix; .npy of shape rows x columns\n"
                   "  --what hits       the records of the data files each node wins: CSV\n"
                   "                    row,col,hits; .npy of shape rows x columns\n"
                   "  --what bmu        each record's winner: CSV as 'somtool bmu' writes it;\n"
                   "                    .npy of shape records x 5: data file (from 0), record,\n"
                   "                    row, column, distance\n"
                   "  --format csv|npy  the form of the file (default csv)\n"
                   "  --columns FILE    the columns file of 'convert --columns-out': the\n"
                   "                    codebook's columns are named by it\n"
                   "  --original-units  the codebook in the table's units (the weights taken\n"
                   "                    back through the columns file's offset and factor)\n"
                   "\n") +
               commonOptions;
    // An example of the elbow: with W(1) = 100, W(2) = 40, W(3) = 30 and W(4) = 25 the drops are
    // 60, 10 and 5. At k = 2 a drop of 60 is followed by one of 10, at k = 3 a drop of 10 by one
    // of 5, so 2 is taken. Numbering the clusters by their first node makes the numbers
    // independent of the order in which a method finds them. The choice goes to standard error so
    // that it does not mix with the CSV on standard output.
    if (command == "cluster")
        return std::string(
                   "Usage: somtool cluster --k K|auto [--method kmeans|ward] [--seed N]\n"
                   "                       [--param FILE] [--map FILE] [-o FILE]\n"
                   "Groups the nodes of the map into K clusters by their weight vectors and\n"
                   "writes CSV with the header row,col,cluster: one line per node in row-major\n"
                   "order, the clusters numbered from 0 in the order of their first node. The\n"
                   "result is the same, to the byte, on every machine.\n"
                   "\n"
                   "  --k K             the number of clusters, 1 to the number of nodes\n"
                   "  --k auto          tries k = 1 to 10 (at most the number of nodes) and takes\n"
                   "                    the elbow of the within-cluster sum W(k) (the sum over the\n"
                   "                    nodes of the squared distance to their cluster's mean):\n"
                   "                    the k whose drop W(k-1) - W(k) is largest against the\n"
                   "                    next drop W(k) - W(k+1); the choice and every W go to\n"
                   "                    standard error\n"
                   "  --method kmeans   k-means from k-means++ starts, the best of 10 runs of at\n"
                   "                    most 300 steps each (default)\n"
                   "  --method ward     Ward's hierarchical clustering: merge the two clusters\n"
                   "                    that raise W least, until K are left (time grows with\n"
                   "                    the square of the number of nodes)\n"
                   "  --seed N          seed of the k-means++ starts (default 1)\n"
                   "\n") +
               commonOptions;
    // The keys and the limit of 10 records describe the behaviour of the page's own script, so
    // they change together with it. Data files are optional: without them the views that rest on
    // records, such as hits and labels, have nothing to show, while the planes and the U-matrix
    // come from the map itself.
    if (command == "view")
        return std::string(
                   "Usage: somtool view [--columns FILE] [--clusters FILE] [--title TEXT]\n"
                   "                    [--param FILE] [--map FILE] -o FILE.html [DATAFILE...]\n"
                   "Writes one HTML file that shows the map in a browser; it holds its data and\n"
                   "script and loads nothing. Choose the U-matrix, a component plane, the first\n"
                   "three components as colours, the hits or the labels; hover or click a node\n"
                   "for its row and column, weights, hits, labels and the first 10 records it\n"
                   "won (their header lines). The wheel and the + and - keys zoom, dragging\n"
                   "moves the map; on the map the arrow keys move between nodes, u, r, h, l, c\n"
                   "and [ ] switch the view, b the borders, 0 shows the whole map.\n"
                   "\n"
                   "  DATAFILE...       the records whose winners the page shows (hits, labels,\n"
                   "                    records won); a record's label is its second header line\n"
                   "  --columns FILE    the columns file of 'somtool convert --columns-out': the\n"
                   "                    components by name, the weights of scaled columns (and\n"
                   "                    their planes) in the table's own units\n"
                   "  --clusters FILE   the clusters from 'somtool cluster': their borders and a\n"
                   "                    view coloured by cluster\n"
                   "  --title TEXT      the page's title instead of the map file's name\n"
                   "\n") +
               viewOptions;
    // Two checkpoint files take turns, so an iteration can be overwritten before a slow
    // measurement gets to it; the page says so to explain lines without measures. The curve is
    // drawn from the measures, hence its need for --data. Here data files follow an option instead
    // of standing as plain operands, and there is no --map because the maps are the checkpoints in
    // the folder, so the shared options do not fit.
    if (command == "watch")
        return "Usage: somtool watch [--data FILE...] [--curve FILE.png] [--threads N]\n"
               "                     [--param FILE]\n"
               "Run beside somtrain in its folder: follows weight.even and weight.odd as the\n"
               "training replaces them and prints one line per iteration: the iteration,\n"
               "its neighbourhood radius and learning rate, the seconds elapsed when its\n"
               "checkpoint was written, and with --data the quantization and topographic\n"
               "errors of its map. On a terminal a progress bar with the time left stands\n"
               "below the lines. Ends after the last iteration (NumberOfIteration of\n"
               "param.dat) or when weight.final is written; ends with status 1, and no\n"
               "curve, when the folder is deleted.\n"
               "\n"
               "Started before the training, it waits for the first checkpoint and counts\n"
               "the time from its own start; checkpoints newer than weight.final count as a\n"
               "training under way, which it joins, counting from the first it reads. An\n"
               "iteration whose checkpoint was replaced before it could be read gets a line\n"
               "without measures. Without --data it reads only the first line of each\n"
               "checkpoint.\n"
               "\n"
               "  --data FILE...    measure each map on these data files (at a lower\n"
               "                    priority, nice +10, on few threads)\n"
               "  --curve FILE.png  at the end, draw the learning curve of the measures\n"
               "                    (PNG or SVG by the ending; needs --data)\n"
               "  --threads N       threads of the measures (default 2)\n"
               "  --param FILE      run parameters (default: param.dat)\n"
               "  -h, --help        show this help\n";
    // An empty string means that there is no page under this name. That holds for a misspelt
    // command, for "Plot" with a capital letter and also for "help", which overviewHelp lists but
    // which has no branch above. Callers should test for it before printing.
    return "";
}
