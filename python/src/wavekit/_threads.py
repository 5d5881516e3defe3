"""How many threads the libraries may use for large jobs.

Each library has its own setting for the process: 0 (the default) is every processor the process
may run on, 1 one thread, n > 1 at most n threads. Results are the same at every setting; small
jobs always run on the calling thread.
"""

import functools

from . import _lib

_SETTERS = (
    (_lib.wavio, "arbSetFileThreads"),
    (_lib.exprgen, "arbSetEquThreads"),
    (_lib.shapegen, "arbSetShapeThreads"),
    (_lib.waveops, "wopSetThreads"),
)


def _count(n) -> int:
    if isinstance(n, bool) or int(n) != n or n < 0:
        raise ValueError(f"threads must be a whole number 0 or more, not {n!r}")
    return int(n)


def set_threads(n) -> int:
    """Sets the thread count of every library that can be loaded; returns the previous setting
    (of the first of them)."""
    n = _count(n)
    previous = None
    for library, setter in _SETTERS:
        if library.available():
            old = getattr(library, setter)(n)
            previous = old if previous is None else previous
    return 0 if previous is None else previous


def accepts_threads(library):
    """Adds a ``threads=`` keyword to a function that calls ``library``: the library's setting
    for the duration of the call, then the previous one again."""
    setter = dict((lib.name, name) for lib, name in _SETTERS)[library.name]

    def wrap(fn):
        @functools.wraps(fn)
        def call(*args, threads=None, **kwargs):
            if threads is None:
                return fn(*args, **kwargs)
            n = _count(threads)
            with library.lock:
                previous = getattr(library, setter)(n)
                try:
                    return fn(*args, **kwargs)
                finally:
                    getattr(library, setter)(previous)

        return call

    return wrap
