# The map as a kohonen object, so that kohonen's plots draw it. kohonen
# numbers its units along x first: x is our column, y our row.
as_kohonen <- function(map) {
  check_map(map)
  if (!requireNamespace("kohonen", quietly = TRUE))
    stop("as_kohonen: the kohonen package is not installed", call. = FALSE)
  codes <- map$codes
  if (is.null(colnames(codes))) colnames(codes) <- paste0("V", seq_len(ncol(codes)))
  data <- map$data
  if (!is.null(data)) colnames(data) <- colnames(codes)
  result <- list(
    data = if (is.null(data)) NULL else list(data),
    unit.classif = map$unit.classif,
    distances = if (is.null(map$distances)) NULL else map$distances^2,  # kohonen's sum of squares
    grid = kohonen::somgrid(xdim = map$cols, ydim = map$rows, topo = "rectangular"),
    codes = list(codes),
    changes = NULL, alpha = c(0.6, 0.01), radius = c(if (is.null(map$beta)) 0 else map$beta, 0),
    na.rows = integer(0), user.weights = 1, distance.weights = 1, whatmap = 1L,
    maxNA.fraction = 0L, dist.fcts = "sumofsquares")
  class(result) <- "kohonen"
  result
}
