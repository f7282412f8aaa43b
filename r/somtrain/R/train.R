# Training, with somtool train's options and defaults.
# The offset and factor of each column, as somtool convert --scale finds
# them, so that a scaled training has somtool train's bytes too.
scaling_of <- function(data, method) {
  if (method == "none") return(NULL)
  found <- .column_scaling(data, method)
  list(method = method, offset = found$offset, factor = found$factor)
}

scaled <- function(data, scaling) {
  result <- .scaled_records(data, scaling$offset, scaling$factor)
  colnames(result) <- colnames(data)
  result
}

som_train <- function(data, rows, cols, iterations = 120, beta = floor(5 * max(rows, cols) / 8),
                      init = if (is.null(seed)) "linear" else "random", seed = NULL,
                      scale = c("none", "zscore", "minmax"), threads = NULL) {
  records <- as_records(data)
  variables <- colnames(records)
  rows <- whole_number(rows, "rows", 1)
  cols <- whole_number(cols, "cols", 1)
  iterations <- whole_number(iterations, "iterations", 0)
  beta <- whole_number(beta, "beta", 0)
  scale <- match.arg(scale)
  threads <- if (is.null(threads)) 0L else whole_number(threads, "threads", 1)
  scaling <- scaling_of(records, scale)
  if (!is.null(scaling)) records <- scaled(records, scaling)
  if (inherits(init, "somtrain_map")) {
    if (init$rows != rows || init$cols != cols || ncol(init$codes) != ncol(records))
      stop("init is a map of ", init$rows, " x ", init$cols, " nodes of ", ncol(init$codes),
           " components; the training asks for ", rows, " x ", cols, " of ", ncol(records), call. = FALSE)
    start <- init$codes
    init <- "given"
  } else {
    init <- match.arg(init, c("linear", "random"))
    start <- if (init == "linear") .linear_map(records, rows, cols)
             else .random_map(records, rows, cols, seed_text(if (is.null(seed)) 1 else seed))
  }
  codes <- .train_map(start, rows, cols, records, iterations, beta, threads)
  map <- new_map(codes, rows, cols, scaling, variables)
  won <- .winners(codes, rows, cols, records)
  map$data <- records
  map$unit.classif <- won$nodes + 1L
  map$distances <- won$distances
  map$iterations <- iterations
  map$beta <- beta
  map$init <- init
  map
}

# A seed of 0 to 2^64 - 1, as somtool's --seed: a whole number, or its digits
# as text beyond 2^53.
seed_text <- function(seed) {
  if (is.character(seed) && length(seed) == 1 && grepl("^[0-9]{1,20}$", seed) &&
      (nchar(seed) < 20 || seed <= "18446744073709551615"))
    return(seed)
  if (is.numeric(seed) && length(seed) == 1 && !is.na(seed) && seed == round(seed) &&
      seed >= 0 && seed <= 2^53)
    return(format(seed, scientific = FALSE))
  stop("seed must be a whole number from 0 to 2^64 - 1 (as text beyond 2^53)", call. = FALSE)
}
