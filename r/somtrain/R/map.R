# A map: its geometry (rows, cols and its topology: topo "rectangular" or
# "hexagonal", toroidal or not), its weights ("codes", one row per node) and
# how the data were scaled for it. Nodes are numbered row-major as in the
# map file: node n (from 1) is map row (n - 1) %/% cols, column
# (n - 1) %% cols, both from 0 in the file. On a hexagonal grid the odd rows
# (from 0) are shifted right by half a node.
new_map <- function(codes, rows, cols, scaling = NULL, variables = NULL, topo = "rectangular",
                    toroidal = FALSE) {
  colnames(codes) <- variables
  structure(list(codes = codes, rows = as.integer(rows), cols = as.integer(cols),
                 topo = topo, toroidal = toroidal, scaling = scaling),
            class = "somtrain_map")
}

# The map's topology as the library's calls take it; a map object made
# before maps had topologies is flat and rectangular.
map_topo <- function(map) if (is.null(map$topo)) "rectangular" else map$topo
map_toroidal <- function(map) isTRUE(map$toroidal)

check_map <- function(map) {
  if (!inherits(map, "somtrain_map"))
    stop("expected a map of som_train() or read_map(), not ", class(map)[1], call. = FALSE)
  map
}

print.somtrain_map <- function(x, ...) {
  cat("somtrain map: ", x$rows, " x ", x$cols, " nodes of ", ncol(x$codes), " components",
      if (map_topo(x) != "rectangular" || map_toroidal(x))
        paste0(", ", map_topo(x), if (map_toroidal(x)) " toroidal"),
      if (!is.null(x$scaling)) paste0(", data scaled by ", x$scaling$method), "\n", sep = "")
  if (!is.null(x$data))
    cat("trained on ", nrow(x$data), " records: ", x$iterations, " iterations from radius ",
        if (length(x$radius) == 2) paste(vapply(x$radius, format, ""), collapse = " to ") else x$beta,
        " (", x$init, " initial map)",
        if (!identical(x$neighbourhood, "box") && !is.null(x$neighbourhood))
          paste0(", neighbourhood ", x$neighbourhood),
        if (identical(x$alpha, "1")) ", alpha 1", "\n", sep = "")
  invisible(x)
}

# The weights, one row per node (as kohonen's getCodes()).
get_codes <- function(map) check_map(map)$codes

# The data in the map's units: scaled as the training data were.
in_map_units <- function(map, data, what) {
  data <- as_records(data, what, ncol(map$codes))
  if (is.null(map$scaling)) data else scaled(data, map$scaling)
}

read_map <- function(path) {
  read <- .read_map(path.expand(path))
  new_map(read$codes, read$rows, read$cols, topo = read$topo, toroidal = read$toroidal)
}

write_map <- function(map, path, data_in_line = NULL) {
  check_map(map)
  per_line <- if (is.null(data_in_line)) max(ncol(map$codes), 1L)
              else whole_number(data_in_line, "data_in_line", 1)
  .write_map(path.expand(path), map$codes, map$rows, map$cols, map_topo(map), map_toroidal(map), per_line)
  invisible(path)
}

read_data <- function(paths, dimension, data_in_line = dimension, lines = dimension %/% data_in_line) {
  dimension <- whole_number(dimension, "dimension", 1)
  data_in_line <- whole_number(data_in_line, "data_in_line", 1)
  lines <- whole_number(lines, "lines", 0)
  if (lines * data_in_line > dimension)
    stop("lines (", lines, ") times data_in_line (", data_in_line, ") is more than dimension (",
         dimension, ")", call. = FALSE)
  .read_data(path.expand(as.character(paths)), dimension, data_in_line, lines)
}
