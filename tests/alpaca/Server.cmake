# Tests of the server and the program.
