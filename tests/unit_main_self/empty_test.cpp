// A listed source that defines no test.
