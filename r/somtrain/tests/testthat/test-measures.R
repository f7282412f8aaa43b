# Measures worked by hand on a 2 x 2 map of one component:
#   node (0,0) = 0   node (0,1) = 3
#   node (1,0) = 4   node (1,1) = 8
two_by_two <- function() {
  path <- tempfile(fileext = ".map")
  writeLines(c("2 2", "0 0", "0", "0 1", "3", "1 0", "4", "1 1", "8"), path)
  read_map(path)
}
# Winners: 0.1 -> (0,0), 2.9 -> (0,1), 3.6 -> (1,0), 7 and 9 -> (1,1), -1 -> (0,0).
records <- matrix(c(0.1, 2.9, 3.6, 7, 9, -1), ncol = 1)

test_that("the map file is read and written as the trainer's map file", {
  map <- two_by_two()
  expect_equal(c(map$rows, map$cols), c(2L, 2L))
  expect_equal(get_codes(map), matrix(c(0, 3, 4, 8), ncol = 1))
  out <- tempfile(fileext = ".map")
  write_map(map, out)
  expect_identical(readLines(out), c("2 2", "0 0", "0.000000", "0 1", "3.000000", "1 0", "4.000000",
                                     "1 1", "8.000000"))
})

test_that("U-matrix: each node's mean distance to the nodes above, left, right and below", {
  # (0,0): right 3, below 4; (0,1): left 3, below 5; (1,0): above 4, right 4; (1,1): above 5, left 4.
  expect_equal(umatrix(two_by_two()), matrix(c(3.5, 4, 4, 4.5), 2, 2, byrow = TRUE))
})

test_that("hits, quantization and topographic error", {
  map <- two_by_two()
  expect_equal(hits(map, records), matrix(c(2, 1, 1, 2), 2, 2, byrow = TRUE))
  # distances 0.1, 0.1, 0.4, 1, 1, 1
  expect_equal(quantization_error(map, records), 3.6 / 6)
  # On 2 x 2 nodes the box holds every other node; by rows and columns alone
  # 2.9 (best (0,1), next (1,0)) and 3.6 (best (1,0), next (0,1)) go diagonally.
  expect_equal(topographic_error(map, records), 0)
  expect_equal(topographic_error(map, records, adjacency = 4), 2 / 6)
})

test_that("predict: winners from 1, distances and the winner's majority label, ties to the first label", {
  map <- two_by_two()
  labels <- c("a", "b", "c", "d", "d", "e")  # (0,0) holds a and e: a comes first
  got <- predict(map, matrix(c(3.2, 8.5, -5), ncol = 1), labels = labels, trainingdata = records)
  expect_equal(got$unit.classif, c(2L, 4L, 1L))
  expect_equal(got$distances, c(0.2, 0.5, 5))
  expect_equal(got$predictions, c("b", "d", "a"))
  expect_equal(got$unit.predictions, c("a", "b", "c", "d"))
  # a node that wins no labelled record has no label
  got <- predict(map, matrix(8, 1, 1), labels = c("a", "b"), trainingdata = matrix(c(0, 3), ncol = 1))
  expect_true(is.na(got$predictions))
})

test_that("scaled training keeps its scaling for new data", {
  data <- cbind(x = c(10, 20, 30, 40), y = c(1, 1, 2, 2))
  map <- som_train(data, 2, 1, iterations = 5, beta = 0, scale = "minmax")
  expect_equal(map$scaling$offset, c(10, 1))
  expect_equal(map$scaling$factor, c(30, 1))
  expect_equal(predict(map, data)$unit.classif, map$unit.classif)
  # without data, the training data as they were scaled, not scaled again
  expect_equal(quantization_error(map), quantization_error(map, data))
  expect_equal(topographic_error(map, adjacency = 4), topographic_error(map, data, adjacency = 4))
  expect_equal(hits(map), hits(map, data))
  expect_equal(sum(hits(map)), 4)
})

test_that("the map's own training data need a map that was trained here", {
  path <- tempfile(fileext = ".map")
  writeLines(c("1 1", "0 0", "0"), path)
  expect_error(quantization_error(read_map(path)), "data is required")
})

test_that("as_kohonen gives a kohonen object that kohonen predicts and plots with", {
  skip_if_not_installed("kohonen")
  map <- som_train(iris[, 1:4], 3, 4, iterations = 10)
  k <- as_kohonen(map)
  expect_s3_class(k, "kohonen")
  # kohonen numbers units along x (our columns) first, as our nodes are numbered
  expect_equal(k$grid$pts[2, ], c(x = 2, y = 1))
  expect_equal(kohonen::map(k, newdata = as.matrix(iris[, 1:4]))$unit.classif, map$unit.classif)
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  # kohonen's codes plot warns of its own par() on every map, its own maps too
  own_par_warning <- function(w) if (grepl("graphical parameter", conditionMessage(w))) invokeRestart("muffleWarning")
  for (type in c("codes", "counts", "mapping", "dist.neighbours"))
    expect_silent(withCallingHandlers(plot(k, type = type), warning = own_par_warning))
})
