"""How many threads the libraries may use for large jobs.

Each library has its own setting for the process: 0 (the default) is every processor the process
may run on, 1 one thread, n > 1 at most n threads. Results are the same at every setting; small
jobs always run on the calling thread.
"""

import functools

from . import _checks, _lib

_SETTERS = (
    (_lib.wavio, "arbSetFileThreads"),
    (_lib.exprgen, "arbSetEquThreads"),
    (_lib.shapegen, "arbSetShapeThreads"),
    (_lib.waveops, "wopSetThreads"),
    (_lib.waverules, "wkrSetThreads"),
)


# wavetool's -j takes the same range (the rules library's WKR_THREADS_MAX).
MAX_THREADS = 1024


def _count(n) -> int:
    return _checks.check_threads(n)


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


def accepts_threads(library, *also):
    """Adds a ``threads=`` keyword to a function that calls ``library`` (and the libraries
    ``also`` where they can be loaded): their settings for the duration of the call, then the
    previous ones again."""
    setters = dict((lib.name, name) for lib, name in _SETTERS)

    def wrap(fn):
        @functools.wraps(fn)
        def call(*args, threads=None, **kwargs):
            if threads is None:
                return fn(*args, **kwargs)
            n = _count(threads)
            with library.lock:
                libraries = [library] + [lib for lib in also if lib.available()]
                previous = [getattr(lib, setters[lib.name])(n) for lib in libraries]
                try:
                    return fn(*args, **kwargs)
                finally:
                    for lib, old in zip(libraries, previous):
                        getattr(lib, setters[lib.name])(old)

        return call

    return wrap
