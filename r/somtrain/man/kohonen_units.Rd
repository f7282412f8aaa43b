\name{kohonen_units}
\alias{kohonen_units}
\alias{as_kohonen}
\title{A map as a kohonen object}
\description{
\code{as_kohonen(map)} gives a \code{kohonen} object of the map (where the
kohonen package is installed) for kohonen's plots, on
\code{somgrid(topo =, toroidal =)} of the map's own topology.
\code{kohonen_units(map)} gives the kohonen unit of each node (from 1):
kohonen numbers its units along x first, x our column and y our row. On a
hexagonal grid kohonen shifts its first row by half a node and this package
its second, so a hexagonal map's columns go to kohonen's x from the right:
node (i, j) (from 0) is unit i * cols + (cols - j). Every grid distance is
kept.
}
\usage{
as_kohonen(map)
kohonen_units(map)
}
\arguments{
  \item{map}{a map of \code{som_train()} or \code{read_map()}.}
}
\examples{
map <- som_train(iris[, 1:4], 4, 4, iterations = 10, topo = "hexagonal")
u <- numeric(16)
u[kohonen_units(map)] <- as.vector(t(umatrix(map)))   # node values in kohonen's unit order
}
