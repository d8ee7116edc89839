// Builds the precompiled header the client libraries share; holds no code.
