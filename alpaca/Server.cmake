# The HTTP server, discovery and the program.
