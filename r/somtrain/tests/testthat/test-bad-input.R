# Each kind of bad input once: an R error with a message, never a crash.
test_that("bad input is an R error that says what is wrong", {
  good <- as.matrix(iris[, 1:4])
  with_na <- good; with_na[3, 2] <- NA
  with_nan <- good; with_nan[5, 1] <- NaN
  map <- som_train(good, 2, 2, iterations = 2)
  cases <- list(
    list(function() som_train(letters, 2, 2), "must be a numeric matrix or data frame"),
    list(function() som_train(iris, 2, 2), "column Species is not numeric"),
    list(function() som_train(with_na, 2, 2), "NA or NaN \\(record 3, component 2\\)"),
    list(function() som_train(with_nan, 2, 2), "NA or NaN \\(record 5, component 1\\)"),
    list(function() som_train(good[0, ], 2, 2), "holds no record"),
    list(function() som_train(good, 0, 2), "rows must be a whole number from 1"),
    list(function() som_train(good, 2, 2, iterations = 1.5), "iterations must be a whole number"),
    list(function() som_train(good, 2, 2, init = "pca"), "should be one of"),
    list(function() som_train(good, 2, 2, seed = -1), "seed must be a whole number"),
    list(function() som_train(good, 3, 3, init = map), "init is a map of 2 x 2 nodes"),
    list(function() predict(map, good[, 1:3]), "newdata has 3 components per record; the map has 4"),
    list(function() predict(map, good, labels = c("a", "b")), "labels has 2 items"),
    list(function() hits(list(), good), "expected a map"),
    list(function() topographic_error(map, good, adjacency = 6), "adjacency must be 8"),
    list(function() read_map(file.path(tempdir(), "no such.map")), "no such.map: cannot open: No such file"),
    list(function() read_data(file.path(tempdir(), "no such.dat"), 3), "no such.dat: cannot open")
  )
  for (case in cases) expect_error(case[[1]](), case[[2]])
})

test_that("a map file cut short is refused with the library's message", {
  path <- tempfile(fileext = ".map")
  writeLines(c("2 2", "0 0", "1", "0 1"), path)
  expect_error(read_map(path), "holds 7 numbers, fewer than")
})

test_that("as_kohonen without kohonen says so", {
  skip_if(requireNamespace("kohonen", quietly = TRUE), "kohonen is installed")
  expect_error(as_kohonen(read_map(source_file("examples", "initial.map"))), "kohonen package is not installed")
})
