// Stand-in conversion library.
