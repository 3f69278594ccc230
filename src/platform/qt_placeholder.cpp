// Replaced by the Qt implementations of the seams.
