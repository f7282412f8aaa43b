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

# The map's kind, as somtool train's options and Python's train() take it,
# spelled as kohonen spells it: topo and toroidal (somgrid()), neighbourhood
# or neighbourhood.fct "box", "bubble" or "gaussian", radius NULL (the steps
# of beta), R0 (down to 0), c(R0, R1) or "auto", alpha "falling" or 1. The
# library reads the words; its message names a value it does not take.
single_text <- function(value, what) {
  if (!is.character(value) || length(value) != 1 || is.na(value))
    stop(what, " must be one character string, not ", deparse1(value), call. = FALSE)
  value
}

radius_words <- function(radius) {
  if (is.null(radius)) return(NULL)
  if (is.character(radius)) return(single_text(radius, "radius"))
  if (!is.numeric(radius) || !(length(radius) %in% 1:2))
    stop("radius must be NULL, one number, c(r0, r1) or \"auto\", not ", deparse1(radius), call. = FALSE)
  # 17 digits: the library reads back the very doubles given.
  paste(sprintf("%.17g", radius), collapse = ",")
}

alpha_words <- function(alpha) {
  if (is.numeric(alpha) && length(alpha) == 1 && !is.na(alpha) && alpha == 1) return("1")
  if (is.numeric(alpha) && length(alpha) == 1) return(format(alpha, digits = 17))
  single_text(alpha, "alpha")
}

kind_words <- function(topo, toroidal, neighbourhood, neighbourhood.fct, radius, alpha) {
  if (!is.null(topo)) topo <- single_text(topo, "topo")
  if (!is.null(toroidal) && !(is.logical(toroidal) && length(toroidal) == 1 && !is.na(toroidal)))
    stop("toroidal must be TRUE or FALSE, not ", deparse1(toroidal), call. = FALSE)
  spelling <- "neighbourhood"
  if (!is.null(neighbourhood.fct)) {
    neighbourhood.fct <- single_text(neighbourhood.fct, "neighbourhood.fct")
    if (!is.null(neighbourhood) && !identical(neighbourhood, neighbourhood.fct))
      stop("neighbourhood (", deparse1(neighbourhood), ") and neighbourhood.fct (", deparse1(neighbourhood.fct),
           ") name different neighbourhoods; give one of them", call. = FALSE)
    neighbourhood <- neighbourhood.fct
    spelling <- "neighbourhood.fct"
  }
  list(topo = topo, toroidal = if (is.null(toroidal)) NA else toroidal,
       neighbourhood = if (is.null(neighbourhood)) "box" else single_text(neighbourhood, "neighbourhood"),
       neighbourhood_spelling = spelling, radius = radius_words(radius), alpha = alpha_words(alpha))
}

som_train <- function(data, rows, cols, iterations = 120, beta = floor(5 * max(rows, cols) / 8),
                      init = if (is.null(seed)) "linear" else "random", seed = NULL,
                      scale = c("none", "zscore", "minmax"), threads = NULL,
                      topo = NULL, toroidal = NULL, neighbourhood = NULL, neighbourhood.fct = NULL,
                      radius = NULL, alpha = "falling") {
  records <- as_records(data)
  variables <- colnames(records)
  rows <- whole_number(rows, "rows", 1)
  cols <- whole_number(cols, "cols", 1)
  iterations <- whole_number(iterations, "iterations", 0)
  beta <- whole_number(beta, "beta", 0)
  scale <- match.arg(scale)
  threads <- if (is.null(threads)) 0L else whole_number(threads, "threads", 1)
  kind <- kind_words(topo, toroidal, neighbourhood, neighbourhood.fct, radius, alpha)
  scaling <- scaling_of(records, scale)
  if (!is.null(scaling)) records <- scaled(records, scaling)
  given <- NULL
  if (inherits(init, "somtrain_map")) {
    if (init$rows != rows || init$cols != cols || ncol(init$codes) != ncol(records))
      stop("init is a map of ", init$rows, " x ", init$cols, " nodes of ", ncol(init$codes),
           " components; the training asks for ", rows, " x ", cols, " of ", ncol(records), call. = FALSE)
    start <- init$codes
    given <- list(topo = map_topo(init), toroidal = map_toroidal(init))
    .trained_topology(rows, given, kind)
    init <- "given"
  } else {
    init <- match.arg(init, c("linear", "random"))
    .trained_topology(rows, NULL, kind)
    start <- if (init == "linear") .linear_map(records, rows, cols)
             else .random_map(records, rows, cols, seed_text(if (is.null(seed)) 1 else seed))
  }
  trained <- .train_map(start, rows, cols, given, kind, records, iterations, beta, threads)
  map <- new_map(trained$codes, rows, cols, scaling, variables, trained$topo, trained$toroidal)
  won <- .winners(trained$codes, rows, cols, trained$topo, trained$toroidal, records)
  map$data <- records
  map$unit.classif <- won$nodes + 1L
  map$distances <- won$distances
  map$iterations <- iterations
  map$beta <- beta
  map$neighbourhood <- trained$neighbourhood
  map$radius <- trained$radius
  map$alpha <- trained$alpha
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
