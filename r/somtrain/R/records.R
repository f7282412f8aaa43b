# Records as the library takes them: a numeric matrix of records (rows) by
# components (columns), every value a number. Every function checks its data
# here first, so that a wrong type or shape is an R error that names it.
as_records <- function(data, what = "data", dimension = NULL) {
  if (is.data.frame(data)) {
    numeric_columns <- vapply(data, is.numeric, logical(1))
    if (!all(numeric_columns))
      stop(what, ": column ", names(data)[!numeric_columns][1],
           " is not numeric; give the numeric columns alone", call. = FALSE)
    data <- as.matrix(data)
  }
  if (is.numeric(data) && is.null(dim(data))) data <- matrix(data, nrow = 1)
  if (!is.matrix(data) || !is.numeric(data))
    stop(what, " must be a numeric matrix or data frame of records by components, not ",
         class(data)[1], call. = FALSE)
  if (nrow(data) == 0) stop(what, " holds no record", call. = FALSE)
  if (ncol(data) == 0) stop(what, " has no component", call. = FALSE)
  if (!is.null(dimension) && ncol(data) != dimension)
    stop(what, " has ", ncol(data), " components per record; the map has ", dimension, call. = FALSE)
  missing <- which(is.na(data), arr.ind = TRUE)
  if (nrow(missing) > 0)
    stop(what, " holds NA or NaN (record ", missing[1, 1], ", component ", missing[1, 2],
         "); the map takes complete records only", call. = FALSE)
  storage.mode(data) <- "double"
  data
}

whole_number <- function(value, what, lowest, highest = .Machine$integer.max) {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value != round(value) ||
      value < lowest || value > highest)
    stop(what, " must be a whole number from ", format(lowest, scientific = FALSE), " to ",
         format(highest, scientific = FALSE), call. = FALSE)
  as.integer(value)
}
