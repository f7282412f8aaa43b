# The programs the package is compared with, as the build names them.
program <- function(variable) {
  path <- Sys.getenv(variable)
  if (!nzchar(path) || !file.exists(path)) skip(paste(variable, "does not name a built program"))
  path
}
source_file <- function(...) {
  root <- Sys.getenv("SOMTRAIN_SOURCE_DIR")
  if (!nzchar(root)) skip("SOMTRAIN_SOURCE_DIR is not set")
  file.path(root, ...)
}
read_bytes <- function(path) readBin(path, "raw", file.info(path)$size)
# The seven values of a param.dat, its comment lines left out.
param_values <- function(path) {
  lines <- readLines(path)
  as.integer(lines[grepl("^-?[0-9]+$", trimws(lines))])
}

# Runs somtrain in `folder` on colors.dat with the initial map on standard
# input and OMP_NUM_THREADS = threads; its exit status.
run_somtrain <- function(folder, threads, binary, initial_map) {
  old <- Sys.getenv("OMP_NUM_THREADS", unset = NA)
  Sys.setenv(OMP_NUM_THREADS = threads)
  on.exit(if (is.na(old)) Sys.unsetenv("OMP_NUM_THREADS") else Sys.setenv(OMP_NUM_THREADS = old))
  here <- setwd(folder)
  on.exit(setwd(here), add = TRUE)
  system2(binary, "colors.dat", stdin = initial_map, stdout = FALSE, stderr = FALSE)
}
