// One upgrade at a time in a product directory. Two runs that write the same
// files at once would each replace what the other wrote and judge the result
// by files the other one made; so a run holds a lock on the product
// directory (the current directory) from its first change to it to its end,
// and a run that finds the lock taken stops before it changes anything.
#pragma once

namespace qel {

// Takes the lock on the current directory unless this run holds it already;
// every service that changes a file or directory calls it first. Another run
// holding it is error 75 ("another upgrade is running in this directory").
// A file system that has no such locks (some NFS set-ups) lets the run go on
// without one, as every run did before there was a lock.
void HoldProductDirectory();

}  // namespace qel
