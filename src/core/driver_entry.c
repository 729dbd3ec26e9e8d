/* The shared library has no code of its own: its libraries provide it. */
