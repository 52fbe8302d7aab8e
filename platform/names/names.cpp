// Random adjective-noun names: not written yet.
