# The map as a kohonen object, so that kohonen's plots draw it. kohonen
# numbers its units along x first: x is our column, y our row. kohonen's
# hexagonal grid shifts its first row by half a node where ours shifts the
# second: the same grid mirrored, so a hexagonal map's columns go to
# kohonen's x from the right (node (i, j) is unit i * cols + (cols - j),
# kohonen_units()), which keeps every grid distance.
kohonen_units <- function(map) {
  check_map(map)
  node <- seq_len(map$rows * map$cols) - 1L
  row <- node %/% map$cols
  column <- node %% map$cols
  if (map_topo(map) == "hexagonal") column <- map$cols - 1L - column
  row * map$cols + column + 1L
}

as_kohonen <- function(map) {
  check_map(map)
  if (!requireNamespace("kohonen", quietly = TRUE))
    stop("as_kohonen: the kohonen package is not installed", call. = FALSE)
  unit_of <- kohonen_units(map)
  codes <- map$codes
  codes[unit_of, ] <- map$codes
  if (is.null(colnames(codes))) colnames(codes) <- paste0("V", seq_len(ncol(codes)))
  data <- map$data
  if (!is.null(data)) colnames(data) <- colnames(codes)
  result <- list(
    data = if (is.null(data)) NULL else list(data),
    unit.classif = if (is.null(map$unit.classif)) NULL else unit_of[map$unit.classif],
    distances = if (is.null(map$distances)) NULL else map$distances^2,  # kohonen's sum of squares
    grid = kohonen::somgrid(xdim = map$cols, ydim = map$rows, topo = map_topo(map),
                            neighbourhood.fct = if (identical(map$neighbourhood, "gaussian")) "gaussian" else "bubble",
                            toroidal = map_toroidal(map)),
    codes = list(codes),
    changes = NULL, alpha = c(0.6, 0.01), radius = if (length(map$radius) == 2) map$radius else c(if (is.null(map$beta)) 0 else map$beta, 0),
    na.rows = integer(0), user.weights = 1, distance.weights = 1, whatmap = 1L,
    maxNA.fraction = 0L, dist.fcts = "sumofsquares")
  class(result) <- "kohonen"
  result
}
