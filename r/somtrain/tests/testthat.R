library(testthat)
library(somtrain)
test_check("somtrain")
