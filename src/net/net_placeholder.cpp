// Replaced by the web request routine.
