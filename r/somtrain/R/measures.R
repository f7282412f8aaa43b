# What the map says about data: errors, U-matrix, hits, and new records'
# nodes and labels. Data are given in their own units and scaled as the
# training data were; without data, the map's training data (kept scaled).
records_for <- function(map, data, what = "data") {
  if (!is.null(data)) return(in_map_units(map, data, what))
  if (is.null(map$data)) stop(what, " is required for a map that was not trained by som_train()", call. = FALSE)
  map$data
}
quantization_error <- function(map, data = NULL) {
  check_map(map)
  .quality(map$codes, map$rows, map$cols, map_topo(map), map_toroidal(map), records_for(map, data), 8L)[1]
}

topographic_error <- function(map, data = NULL, adjacency = 8) {
  check_map(map)
  if (!identical(as.numeric(adjacency), 8) && !identical(as.numeric(adjacency), 4))
    stop("adjacency must be 8 (the box around a node) or 4 (its row and column)", call. = FALSE)
  .quality(map$codes, map$rows, map$cols, map_topo(map), map_toroidal(map), records_for(map, data), as.integer(adjacency))[2]
}

# Map rows x columns: each node's mean distance to the nodes beside it on its
# grid: above, left of, right of and below it on a rectangular grid, the six
# around it on a hexagonal one, across the edges of a toroidal map.
umatrix <- function(map) {
  check_map(map)
  matrix(.umatrix(map$codes, map$rows, map$cols, map_topo(map), map_toroidal(map)), map$rows, map$cols, byrow = TRUE)
}

# Map rows x columns: the records each node wins.
hits <- function(map, data = NULL) {
  check_map(map)
  matrix(.hits(map$codes, map$rows, map$cols, map_topo(map), map_toroidal(map), records_for(map, data)),
         map$rows, map$cols, byrow = TRUE)
}

predict.somtrain_map <- function(object, newdata = NULL, labels = NULL, trainingdata = NULL, ...) {
  check_map(object)
  records <- records_for(object, newdata, "newdata")
  won <- .winners(object$codes, object$rows, object$cols, map_topo(object), map_toroidal(object), records)
  result <- list(unit.classif = won$nodes + 1L, distances = won$distances)
  if (!is.null(labels)) {
    training <- records_for(object, trainingdata, "trainingdata")
    if (length(labels) != nrow(training))
      stop("labels has ", length(labels), " items; the training data has ", nrow(training),
           " records", call. = FALSE)
    text <- as.character(labels)
    text[is.na(text)] <- ""
    tally <- .node_labels(object$codes, object$rows, object$cols, map_topo(object), map_toroidal(object), training, text)
    majority <- tally$names[tally$majority[result$unit.classif]]
    result$predictions <- if (is.factor(labels)) factor(majority, levels = levels(labels)) else majority
    result$unit.predictions <- tally$names[tally$majority]
  }
  result
}
