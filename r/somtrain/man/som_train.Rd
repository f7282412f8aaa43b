\name{som_train}
\alias{som_train}
\title{Train a self-organizing map by the somtrain library}
\description{
Trains a two-dimensional map by the batch algorithm of the somtrain
library, with the same bytes as \code{somtool train} (and the Python
module) for the same data, map and options, on any number of threads.
}
\usage{
som_train(data, rows, cols, iterations = 120, beta = floor(5 * max(rows, cols) / 8),
          init = if (is.null(seed)) "linear" else "random", seed = NULL,
          scale = c("none", "zscore", "minmax"), threads = NULL,
          topo = NULL, toroidal = NULL, neighbourhood = NULL, neighbourhood.fct = NULL,
          radius = NULL, alpha = "falling")
}
\arguments{
  \item{data}{a numeric matrix or data frame, records by components.}
  \item{rows, cols}{the size of the map.}
  \item{iterations}{the number of iterations.}
  \item{beta}{the first radius of the steps schedule (used without \code{radius}).}
  \item{init}{\code{"linear"}, \code{"random"}, or a map to start from.}
  \item{seed}{the seed of the random initial map.}
  \item{scale}{\code{"zscore"} or \code{"minmax"}, as \code{somtool convert --scale}.}
  \item{threads}{OpenMP threads (default: the runtime's).}
  \item{topo}{the map's grid: \code{"rectangular"} (default) or
    \code{"hexagonal"} (rows sqrt(3)/2 apart, odd rows shifted right by half
    a node), as kohonen's \code{somgrid(topo =)}. A map given as
    \code{init} has its own topology, which \code{topo} and
    \code{toroidal} must match.}
  \item{toroidal}{\code{TRUE}: the map wraps around at its edges, as
    \code{somgrid(toroidal = TRUE)}; a toroidal hexagonal map has an even
    number of rows.}
  \item{neighbourhood, neighbourhood.fct}{\code{"box"} (default: every node
    within the radius in rows and in columns counts fully; on a hexagonal
    grid the bubble of the radius's whole part), \code{"bubble"} (every node
    within grid distance r) or \code{"gaussian"} (weight exp(-d^2/2r^2)).
    \code{neighbourhood.fct} is kohonen's spelling (of \code{somgrid()});
    give one of the two.}
  \item{radius}{\code{NULL} (default: from \code{beta} down by 1 per
    iteration), \code{R0} (linearly down to 0), \code{c(R0, R1)} (linearly
    from R0 at the first iteration to R1 at the last) or \code{"auto"}
    (from the 2/3 quantile of the grid distances down to 0, kohonen's
    default).}
  \item{alpha}{\code{"falling"} (default: 0.6 down to 0.01) or \code{1}
    (each node takes its neighbourhood's mean, as kohonen's
    \code{mode = "batch"}).}
}
\details{
Where the same names differ from kohonen's \code{som()}: \code{topo},
\code{toroidal} and \code{neighbourhood.fct} are arguments of the training
here, of \code{somgrid()} there, and the grid's size is \code{rows} and
\code{cols} (kohonen's \code{ydim} and \code{xdim}). kohonen's radius at
iteration t (from 0) of N is R0 + (R1 - R0) t / N, one step short of R1 at
the end; here R1 is reached at the last iteration. On a rectangular grid
the gaussian weighs by the distance between node centres, kohonen's by the
rows-or-columns distance. kohonen's hexagonal grid shifts its first row by
half a node, this one its second: the same grid mirrored
(\code{\link{kohonen_units}}). \code{alpha} takes \code{"falling"} or
\code{1}, not kohonen's \code{c(0.05, 0.01)}. A record's winner is the
first nearest node in row-major order.
}
\value{
A map (class \code{somtrain_map}): \code{codes} (one row per node,
row-major), \code{rows}, \code{cols}, \code{topo}, \code{toroidal},
\code{scaling}, the training data (\code{data}, scaled), their winners
(\code{unit.classif}, from 1) and distances, and the training's
\code{iterations}, \code{beta}, \code{neighbourhood}, \code{radius}
(\code{c(R0, R1)} of a linear schedule, empty for the steps) and
\code{alpha}.
}
\examples{
map <- som_train(iris[, 1:4], 6, 6, iterations = 20, scale = "zscore", topo = "hexagonal",
                 neighbourhood.fct = "gaussian", radius = "auto", alpha = 1)
umatrix(map)
}
