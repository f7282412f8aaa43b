# A map trained from R is the command line's weight.final, byte for byte.

test_that("training from somtrain's initial map gives somtrain's weight.final on 1 and 3 threads", {
  somtrain_binary <- program("SOMTRAIN_BINARY")
  p <- param_values(source_file("examples", "param.dat"))
  colours <- read_data(source_file("examples", "colors.dat"), dimension = p[1], data_in_line = p[2], lines = p[3])
  expect_equal(dim(colours), c(400L, 3L))
  start <- read_map(source_file("examples", "initial.map"))
  for (threads in c(1, 3)) {
    folder <- tempfile("somtrain-run")
    dir.create(folder)
    file.copy(source_file("examples", c("param.dat", "colors.dat")), folder)
    status <- run_somtrain(folder, threads, somtrain_binary, source_file("examples", "initial.map"))
    expect_equal(status, 0)
    trained <- som_train(colours, start$rows, start$cols, iterations = p[5], beta = p[7], init = start,
                         threads = threads)
    written <- file.path(folder, "from-r.map")
    write_map(trained, written, data_in_line = p[2])
    expect_identical(read_bytes(written), read_bytes(file.path(folder, "weight.final")), info = paste(threads, "threads"))
  }
})

test_that("som_train on iris gives somtool train's weight.final: linear, random with a seed, 1 and 3 threads", {
  somtool_binary <- program("SOMTOOL_BINARY")
  table <- tempfile(fileext = ".csv")
  write.csv(iris, table, row.names = FALSE)
  cases <- list(list(options = character(0), args = list()),
                list(options = c("--seed", "7"), args = list(seed = 7)),
                list(options = c("--iterations", "30", "--beta", "2"), args = list(iterations = 30, beta = 2)),
                # after one iteration the initial map still shows: it is the
                # six digits of somtool's initial.map, random and linear
                list(options = c("--iterations", "1", "--beta", "2"), args = list(iterations = 1, beta = 2)),
                list(options = c("--iterations", "1", "--beta", "2", "--seed", "7"),
                     args = list(iterations = 1, beta = 2, seed = 7)),
                # scaled as convert --scale scales: the same doubles
                list(options = c("--iterations", "1", "--scale", "zscore"), args = list(iterations = 1, scale = "zscore")),
                list(options = c("--iterations", "1", "--scale", "minmax"), args = list(iterations = 1, scale = "minmax")))
  for (case in cases) {
    folder <- tempfile("somtool-train")
    status <- system2(somtool_binary, c("train", "--rows", "5", "--cols", "7", "--header", "--columns", "1-4",
                                        case$options, "-o", folder, table), stdout = FALSE, stderr = FALSE)
    expect_equal(status, 0)
    for (threads in c(1, 3)) {
      trained <- do.call(som_train, c(list(iris[, 1:4], 5, 7, threads = threads), case$args))
      written <- tempfile(fileext = ".map")
      write_map(trained, written)
      expect_identical(read_bytes(written), read_bytes(file.path(folder, "weight.final")),
                       info = paste(paste(case$options, collapse = " "), threads, "threads"))
    }
  }
})

test_that("som_train of every map kind gives somtool train's weight.final on 1 and 3 threads", {
  somtool_binary <- program("SOMTOOL_BINARY")
  table <- tempfile(fileext = ".csv")
  write.csv(iris, table, row.names = FALSE)
  cases <- list(
    list(options = c("--topo", "hexagonal", "--toroidal", "--neighbourhood", "gaussian", "--radius", "3,0.5",
                     "--alpha", "1"),
         args = list(topo = "hexagonal", toroidal = TRUE, neighbourhood = "gaussian", radius = c(3, 0.5), alpha = 1)),
    list(options = c("--toroidal", "--neighbourhood", "bubble", "--radius", "auto"),
         args = list(toroidal = TRUE, neighbourhood.fct = "bubble", radius = "auto")),
    list(options = c("--topo", "hexagonal", "--beta", "2"), args = list(topo = "hexagonal", beta = 2)),
    # a radius that is no short decimal: the same double reaches the library
    list(options = c("--neighbourhood", "gaussian", "--radius", "2.3333333333333335", "--seed", "7"),
         args = list(neighbourhood = "gaussian", radius = 7 / 3, seed = 7)))
  for (case in cases) {
    folder <- tempfile("somtool-train")
    status <- system2(somtool_binary, c("train", "--rows", "6", "--cols", "5", "--iterations", "12", "--header",
                                        "--columns", "1-4", case$options, "-o", folder, table),
                      stdout = FALSE, stderr = FALSE)
    expect_equal(status, 0)
    for (threads in c(1, 3)) {
      trained <- do.call(som_train, c(list(iris[, 1:4], 6, 5, iterations = 12, threads = threads), case$args))
      written <- tempfile(fileext = ".map")
      write_map(trained, written)
      expect_identical(read_bytes(written), read_bytes(file.path(folder, "weight.final")),
                       info = paste(paste(case$options, collapse = " "), threads, "threads"))
    }
  }
})
