# What the map says about data: errors, U-matrix, hits, and new records'
# nodes and labels. Data are given in their own units and scaled as the
# training data were.
quantization_error <- function(map, data = map$data) {
  check_map(map)
  .quality(map$codes, map$rows, map$cols, in_map_units(map, data, "data"), 8L)[1]
}

topographic_error <- function(map, data = map$data, adjacency = 8) {
  check_map(map)
  if (!identical(as.numeric(adjacency), 8) && !identical(as.numeric(adjacency), 4))
    stop("adjacency must be 8 (the box around a node) or 4 (its row and column)", call. = FALSE)
  .quality(map$codes, map$rows, map$cols, in_map_units(map, data, "data"), as.integer(adjacency))[2]
}

# Map rows x columns: each node's mean distance to the nodes above, left of,
# right of and below it.
umatrix <- function(map) {
  check_map(map)
  matrix(.umatrix(map$codes, map$rows, map$cols), map$rows, map$cols, byrow = TRUE)
}

# Map rows x columns: the records each node wins.
hits <- function(map, data = map$data) {
  check_map(map)
  matrix(.hits(map$codes, map$rows, map$cols, in_map_units(map, data, "data")),
         map$rows, map$cols, byrow = TRUE)
}

predict.somtrain_map <- function(object, newdata = NULL, labels = NULL, trainingdata = NULL, ...) {
  check_map(object)
  records <- if (is.null(newdata)) object$data else in_map_units(object, newdata, "newdata")
  if (is.null(records)) stop("newdata is required for a map that was not trained here", call. = FALSE)
  won <- .winners(object$codes, object$rows, object$cols, records)
  result <- list(unit.classif = won$nodes + 1L, distances = won$distances)
  if (!is.null(labels)) {
    training <- if (is.null(trainingdata)) object$data
                else in_map_units(object, trainingdata, "trainingdata")
    if (is.null(training)) stop("trainingdata is required for a map that was not trained here", call. = FALSE)
    if (length(labels) != nrow(training))
      stop("labels has ", length(labels), " items; the training data has ", nrow(training),
           " records", call. = FALSE)
    text <- as.character(labels)
    text[is.na(text)] <- ""
    tally <- .node_labels(object$codes, object$rows, object$cols, training, text)
    majority <- tally$names[tally$majority[result$unit.classif]]
    result$predictions <- if (is.factor(labels)) factor(majority, levels = levels(labels)) else majority
    result$unit.predictions <- tally$names[tally$majority]
  }
  result
}
