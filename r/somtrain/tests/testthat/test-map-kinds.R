# Map kinds: the topology a map keeps, the measures on its grid, and the
# training of each kind, worked by hand on maps of one component. On a
# hexagonal grid the odd rows (from 0) are shifted right by half a node, so
# on two rows node (0, j) lies at x = j and node (1, j) at x = j + 1/2.

# A map read from the lines of a map file: `size` is its size line, `values`
# the one weight of each node in row-major order.
map_of <- function(size, values) {
  dims <- as.integer(strsplit(size, " ")[[1]][1:2])
  node <- seq_along(values) - 1L
  lines <- c(size, as.vector(rbind(paste(node %/% dims[2], node %% dims[2]), format(values))))
  path <- tempfile(fileext = ".map")
  writeLines(lines, path)
  read_map(path)
}

test_that("a hexagonal toroidal map keeps its topology through its file, training and every map it gives", {
  path <- tempfile(fileext = ".map")
  lines <- c("2 3 hexagonal toroidal", "0 0", "1.000000", "0 1", "2.000000", "0 2", "3.000000",
             "1 0", "4.000000", "1 1", "5.000000", "1 2", "6.500000")
  writeLines(lines, path)
  map <- read_map(path)
  expect_identical(c(map$topo, map$rows, map$cols), c("hexagonal", "2", "3"))
  expect_true(map$toroidal)
  expect_equal(as.vector(get_codes(map)), c(1, 2, 3, 4, 5, 6.5))
  out <- tempfile(fileext = ".map")
  write_map(map, out)
  expect_identical(readLines(out), lines)
  # a map trained from it is of its topology, and so is its file
  trained <- som_train(matrix(c(1, 6), ncol = 1), 2, 3, iterations = 1, init = map, neighbourhood = "gaussian",
                       radius = 1)
  expect_identical(c(trained$topo, as.character(trained$toroidal)), c("hexagonal", "TRUE"))
  write_map(trained, out)
  expect_identical(readLines(out, 1), "2 3 hexagonal toroidal")
  expect_output(print(trained), "hexagonal toroidal")
  # a plain map's size line stays the two sizes
  plain <- map_of("2 3", 1:6)
  expect_identical(c(plain$topo, as.character(plain$toroidal)), c("rectangular", "FALSE"))
  write_map(plain, out)
  expect_identical(readLines(out, 1), "2 3")
  # a new map asks for its topology
  made <- som_train(iris[, 1:4], 4, 3, iterations = 1, topo = "rectangular", toroidal = TRUE)
  write_map(made, out)
  expect_identical(readLines(out, 1), "4 3 rectangular toroidal")
})

test_that("the U-matrix follows the grid: six neighbours on a hexagonal map, wrapped on a toroidal one", {
  # 2 x 3 hexagonal, values 0 1 2 / 3 4 5. (0,0) at x 0 has (0,1) and (1,0):
  # distances 1, 3; (0,1) at x 1 has (0,0), (0,2), (1,0), (1,1): 1, 1, 2, 3;
  # (1,1) at x 1.5 has (1,0), (1,2), (0,1), (0,2): 1, 1, 3, 2; (1,2) at
  # x 2.5 has (1,1) and (0,2): 1, 3.
  hexagonal <- map_of("2 3 hexagonal", 0:5)
  expect_equal(umatrix(hexagonal), matrix(c(2, 1.75, 2, 2, 1.75, 2), 2, 3, byrow = TRUE))
  # the same weights on a rectangular grid: (0,1) has (0,0), (0,2), (1,1): 1, 1, 3
  expect_equal(umatrix(map_of("2 3", 0:5))[1, 2], 5 / 3)
  # 3 x 3 toroidal, node (i, j) = 3i + j: across a row the two others are 1
  # and 2 away from an edge column (1 and 1 from the middle one), across a
  # column 3 and 6 from an edge row (3 and 3 from the middle one).
  toroidal <- map_of("3 3 rectangular toroidal", 0:8)
  expect_equal(umatrix(toroidal), matrix(c(12, 11, 12, 9, 8, 9, 12, 11, 12) / 4, 3, 3, byrow = TRUE))
})

test_that("the topographic error counts neighbours on the map's own grid", {
  # best (0,0), next (1,1): diagonal neighbours on a rectangular grid, sqrt(3)
  # apart on a hexagonal one
  record <- matrix(0.2, 1, 1)
  values <- c(0, 10, 20, 30, 1, 40)
  expect_equal(topographic_error(map_of("2 3", values), record), 0)
  expect_equal(topographic_error(map_of("2 3 hexagonal", values), record), 1)
  # best (0,0), next (2,2): diagonal neighbours across the corner of a torus
  values <- c(0, 10, 20, 30, 40, 50, 60, 70, 1)
  expect_equal(topographic_error(map_of("3 3", values), record), 1)
  expect_equal(topographic_error(map_of("3 3 rectangular toroidal", values), record), 0)
})

test_that("one batch-mean iteration takes each node's neighbourhood mean on the grid of each kind", {
  # Each record sits on the node of its value, and wins it; alpha 1 moves
  # every node to the mean of the records of its neighbourhood.
  one_step <- function(size, values, ...) {
    start <- map_of(size, values)
    as.vector(get_codes(som_train(matrix(values, ncol = 1), start$rows, start$cols, iterations = 1,
                                  init = start, alpha = 1, ...)))
  }
  g <- exp(-0.5)  # the gaussian's weight at distance 1 and radius 1
  cases <- list(
    # rectangular bubble of radius 1 on 2 x 2: every node holds all four
    list("2 2", c(0, 10, 20, 30), list(neighbourhood = "bubble", radius = 1), c(15, 15, 15, 15)),
    # hexagonal: (0,0) and (1,1) are sqrt(3) apart, outside each other's bubble
    list("2 2 hexagonal", c(0, 10, 20, 30), list(neighbourhood = "bubble", radius = 1), c(10, 15, 15, 20)),
    # kohonen's spelling of the neighbourhood
    list("2 2 hexagonal", c(0, 10, 20, 30), list(neighbourhood.fct = "bubble", radius = 1), c(10, 15, 15, 20)),
    # radius 0: each node alone keeps its own record
    list("2 2 hexagonal", c(0, 10, 20, 30), list(neighbourhood = "bubble", radius = 0), c(0, 10, 20, 30)),
    # 1 x 3 flat: the end nodes have one neighbour; toroidal: each has both others
    list("1 3", c(0, 10, 20), list(neighbourhood = "bubble", radius = 1), c(5, 10, 15)),
    list("1 3 rectangular toroidal", c(0, 10, 20), list(neighbourhood = "bubble", radius = 1), c(10, 10, 10)),
    # the box of beta 1 (the steps schedule) is the rectangular bubble of radius 1
    list("1 3", c(0, 10, 20), list(beta = 1), c(5, 10, 15)),
    # gaussian of radius 1 on 1 x 2: the other node weighs exp(-1/2)
    list("1 2", c(0, 10), list(neighbourhood = "gaussian", radius = 1), c(10 * g / (1 + g), 10 / (1 + g))))
  for (case in cases)
    expect_equal(do.call(one_step, c(list(case[[1]], case[[2]]), case[[3]])), case[[4]],
                 info = paste(case[[1]], deparse1(case[[3]])))
})

test_that("a gaussian training differs from the plain one, and its settings are kept", {
  plain <- som_train(iris[, 1:4], 4, 5, iterations = 10)
  gaussian <- som_train(iris[, 1:4], 4, 5, iterations = 10, neighbourhood = "gaussian", radius = c(2, 0.5))
  expect_false(isTRUE(all.equal(get_codes(plain), get_codes(gaussian))))
  expect_identical(gaussian$neighbourhood, "gaussian")
  expect_identical(gaussian$radius, c(2, 0.5))
  expect_identical(plain$neighbourhood, "box")
  expect_length(plain$radius, 0)
  # radius auto on 1 x 4: the 16 distances of ordered pairs, a node with
  # itself too, sorted: four 0, six 1, four 2, two 3. Their 2/3 quantile as
  # R's quantile() gives it: h = 15 * 2/3 = 10, the 11th, 2; down to 0.
  auto <- som_train(iris[, 1:4], 1, 4, iterations = 2, neighbourhood = "bubble", radius = "auto")
  expect_identical(auto$radius, c(2, 0))
})

test_that("a bad kind argument is an R error that names the value", {
  good <- as.matrix(iris[, 1:4])
  hexagonal_torus <- map_of("2 2 hexagonal toroidal", c(0, 1, 2, 3))
  cases <- list(
    list(function() som_train(good, 2, 2, topo = "hexa"), "topo: expected one of rectangular, hexagonal, got 'hexa'"),
    list(function() som_train(good, 2, 2, topo = 6), "topo must be one character string, not 6"),
    list(function() som_train(good, 2, 2, toroidal = "yes"), "toroidal must be TRUE or FALSE, not \"yes\""),
    list(function() som_train(good, 2, 2, neighbourhood = "mexican.hat"),
         "neighbourhood: expected one of box, bubble, gaussian, got 'mexican.hat'"),
    list(function() som_train(good, 2, 2, neighbourhood.fct = "cone"),
         "neighbourhood.fct: expected one of box, bubble, gaussian, got 'cone'"),
    list(function() som_train(good, 2, 2, neighbourhood = "bubble", neighbourhood.fct = "gaussian"),
         "name different neighbourhoods"),
    list(function() som_train(good, 2, 2, radius = -1), "radius: expected auto, R0 or R0,R1 .*, got '-1'"),
    list(function() som_train(good, 2, 2, radius = c(2, NA)), "radius: expected .*, got '2,NA'"),
    list(function() som_train(good, 2, 2, radius = "big"), "radius: expected .*, got 'big'"),
    list(function() som_train(good, 2, 2, radius = c(3, 2, 1)), "radius must be NULL, one number, c\\(r0, r1\\)"),
    list(function() som_train(good, 2, 2, alpha = 0.5), "alpha: expected one of falling, 1, got '0.5'"),
    list(function() som_train(good, 2, 2, alpha = "mean"), "alpha: expected one of falling, 1, got 'mean'"),
    list(function() som_train(good, 3, 2, topo = "hexagonal", toroidal = TRUE),
         "a toroidal hexagonal map has an even number of rows, not 3"),
    list(function() som_train(good[, 1, drop = FALSE], 2, 2, init = hexagonal_torus, topo = "rectangular"),
         "init: a hexagonal map, but topo asks for a rectangular one"),
    list(function() som_train(good[, 1, drop = FALSE], 2, 2, init = hexagonal_torus, toroidal = FALSE),
         "init: a toroidal map, but toroidal asks for a flat one"))
  for (case in cases) expect_error(case[[1]](), case[[2]])
  # the options of the map it starts from are its own: naming them again is no error
  agreeing <- som_train(good[, 1, drop = FALSE], 2, 2, iterations = 1, init = hexagonal_torus, topo = "hexagonal",
                        toroidal = TRUE)
  expect_identical(agreeing$topo, "hexagonal")
})

test_that("as_kohonen gives kohonen's grid of the map's topology, with every grid distance kept", {
  skip_if_not_installed("kohonen")
  map <- som_train(iris[, 1:4], 4, 3, iterations = 2, topo = "hexagonal", toroidal = TRUE)
  converted <- as_kohonen(map)
  expect_identical(converted$grid$topo, "hexagonal")
  expect_true(converted$grid$toroidal)
  units <- kohonen_units(map)
  expect_equal(unname(converted$codes[[1]][units, ]), unname(map$codes))
  expect_equal(converted$unit.classif, units[map$unit.classif])
  # node n from 0 is row n %/% 3, column n %% 3: (0,0) and (1,0) are 1 apart,
  # (0,1) and (1,0) too, (0,0) and (1,1) sqrt(3) (x 0 and 1.5, a row apart)
  # (1,1) and (1,2) 1, (1,1) and (2,1) 1 (x 1.5 and 1, a row apart)
  flat <- som_train(iris[, 1:4], 3, 3, iterations = 2, topo = "hexagonal")
  distances <- kohonen::unit.distances(as_kohonen(flat)$grid)
  at <- function(a, b) distances[kohonen_units(flat)[a + 1], kohonen_units(flat)[b + 1]]
  expect_equal(c(at(0, 3), at(1, 3), at(0, 4), at(4, 5), at(4, 7)), c(1, 1, sqrt(3), 1, 1))
  # a rectangular map keeps kohonen's order and grid
  rectangular <- som_train(iris[, 1:4], 3, 2, iterations = 2)
  expect_identical(kohonen_units(rectangular), 1:6)
  expect_identical(as_kohonen(rectangular)$grid$topo, "rectangular")
})
