# Ctrl-C (SIGINT) during a training of 2^31 - 1 iterations ends it at the end
# of an iteration with R's interrupt, and the R session goes on. The training
# runs in a child R, which says when it starts; its output is read to its end.
test_that("an interrupt ends a training and R goes on", {
  skip_on_os("windows")
  child <- tempfile(fileext = ".R")
  writeLines(c(
    "library(somtrain)",
    "data <- as.matrix(iris[, 1:4])",
    "start <- som_train(data, 2, 2, iterations = 0)",
    "cat('training', Sys.getpid(), '\\n'); flush(stdout())",
    "outcome <- tryCatch({ som_train(data, 2, 2, iterations = .Machine$integer.max, init = start); 'finished' },",
    "                    interrupt = function(e) 'interrupted')",
    "cat(outcome, '\\n')",
    "cat('R goes on', length(predict(start, data[1:3, ])$distances), '\\n')"), child)
  output <- pipe(paste(shQuote(file.path(R.home("bin"), "Rscript")), shQuote(child)), "r")
  on.exit(close(output))
  started <- strsplit(trimws(readLines(output, 1)), " ")[[1]]
  expect_equal(started[1], "training")
  tools::pskill(as.integer(started[2]), tools::SIGINT)
  expect_equal(trimws(readLines(output)), c("interrupted", "R goes on 3"))
})
