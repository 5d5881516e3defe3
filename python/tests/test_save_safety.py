"""What a save does to the file at its path and to the samples a format keeps only in part: a
write-protected file, a folder where nothing can be made, descriptor names, signals, the legacy
words export, and the warnings that count what a format drops."""

import ctypes
import errno
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import warnings

import numpy as np
import pytest

import wavekit
from wavekit import _lib, shapes

pytestmark = pytest.mark.usefixtures("need_wavio")

POSIX_ONLY = pytest.mark.skipif(sys.platform == "win32", reason="POSIX files and signals")


def _child_env():
    env = dict(os.environ)
    # The folder that holds the package under test (the source tree's or an installed one).
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(wavekit.__file__)))
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def _normal_user():
    """The command prefix that runs a program as an unprivileged user (root ignores file
    permissions), or skips with the reason."""
    if os.geteuid() != 0:
        return []
    if not shutil.which("setpriv"):
        pytest.skip("running as root and setpriv is missing: no way to drop to a normal user")
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("running as root and there is no user 'nobody' to run as")
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]


def _run_as_user(script, folder):
    p = subprocess.run([*_normal_user(), sys.executable, "-c", textwrap.dedent(script), folder],
                       capture_output=True, text=True, env=_child_env(), timeout=60)
    assert p.returncode == 0, p.stderr
    return p.stdout


@pytest.fixture
def shared_dir():
    """A folder every user may write to (pytest's own folders are private to their owner)."""
    folder = tempfile.mkdtemp(prefix="wavekit-perm-")
    os.chmod(folder, 0o777)
    yield folder
    shutil.rmtree(folder)


@POSIX_ONLY
def test_write_protected_file_is_refused_unless_overwrite(shared_dir):
    out = _run_as_user("""
        import os, sys, numpy as np, wavekit
        folder = sys.argv[1]
        calls = {
            "save": lambda p, **kw: wavekit.save(p, np.zeros(2), "text", **kw),
            "save_legacy_words": lambda p, **kw: wavekit.save_legacy_words(p, [2047, 2047], **kw),
        }
        for name, call in calls.items():
            path = os.path.join(folder, name + ".out")
            with open(path, "wb") as f:
                f.write(b"keep me")
            os.chmod(path, 0o444)
            try:
                call(path)
                print(name, "replaced")
            except PermissionError as exc:
                assert isinstance(exc, wavekit.WavioError) and exc.code == 2, exc
                assert "Permission denied" in str(exc) and "overwrite=True" in str(exc), exc
                print(name, "refused", open(path, "rb").read() == b"keep me")
            call(path, overwrite=True)
            print(name, "forced", open(path, "rb").read() != b"keep me",
                  oct(os.stat(path).st_mode & 0o777))
        print(sorted(n for n in os.listdir(folder) if n.startswith(".wavekit-")))
    """, shared_dir)
    assert out.split("\n") == [
        "save refused True", "save forced True 0o444",
        "save_legacy_words refused True", "save_legacy_words forced True 0o444", "[]", ""]


@POSIX_ONLY
def test_read_only_folder_is_refused_and_the_file_kept(shared_dir):
    # The file itself is writable, but no temporary file can be made beside it: writing into
    # the file would leave it cut short by a failing save.
    out = _run_as_user("""
        import os, sys, numpy as np, wavekit
        folder = os.path.join(sys.argv[1], "ro")
        os.mkdir(folder)
        for name, call in (("save", lambda p: wavekit.save(p, np.zeros(4), "legacy")),
                           ("words", lambda p: wavekit.save_legacy_words(p, [1, 2]))):
            path = os.path.join(folder, name + ".wfm")
            os.chmod(folder, 0o755)
            with open(path, "wb") as f:
                f.write(b"good")
            os.chmod(folder, 0o555)
            try:
                call(path)
                print(name, "written")
            except PermissionError as exc:
                print(name, "refused", open(path, "rb").read() == b"good",
                      "Permission denied" in str(exc))
    """, shared_dir)
    assert out.split("\n") == ["save refused True True", "words refused True True", ""]


@POSIX_ONLY
@pytest.mark.parametrize("name", ["/dev/stdout", "/dev/fd/{fd}", "/proc/self/fd/{fd}",
                                  "/dev/stderr"])
@pytest.mark.parametrize("append", [True, False])
def test_descriptor_names_are_written_through(tmp_path, name, append):
    log = tmp_path / "log.txt"
    log.write_bytes(b"first line\n")
    script = textwrap.dedent("""
        import sys, wavekit
        wavekit.save(sys.argv[1], wavekit.Waveform([0.5]), "text")
        wavekit.save_legacy_words(sys.argv[1], [2047])
    """)
    with open(log, "ab" if append else "r+b") as f:
        f.seek(0, os.SEEK_END)
        fd = f.fileno()
        target = name.format(fd=fd)
        streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        if name == "/dev/stdout":
            streams["stdout"] = f
        if name == "/dev/stderr":
            streams["stderr"] = f
        p = subprocess.run([sys.executable, "-c", script, target], env=_child_env(),
                           pass_fds=(fd,), timeout=60, **streams)
    assert p.returncode == 0, p.stderr
    data = log.read_bytes()
    assert data.startswith(b"first line\n#CLOCK=1.0000000000e+008\r\n#SIZE=1\r\n0.500000000,0,0\r\n")
    assert data[-104:-102] == b"\x4e\xe9" and len(data) == 11 + 52 + 104
    assert not log.is_symlink()


def test_a_closed_descriptor_is_the_systems_reason(tmp_path):
    with pytest.raises(OSError) as err:
        wavekit.save("/dev/fd/250", np.zeros(2), "text")
    assert err.value.errno == errno.EBADF and isinstance(err.value, wavekit.WavioError)


@POSIX_ONLY
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_an_ending_signal_removes_the_temporary_folder(tmp_path, sig):
    # The save holds the GIL only between library calls: the signal is handled when the call
    # returns, and must clean up before the process ends.
    script = textwrap.dedent("""
        import os, signal, sys, numpy as np, wavekit
        from wavekit import _checks
        original = _checks.SaveTarget.commit
        def commit(self):
            os.kill(os.getpid(), int(sys.argv[2]))
            original(self)
        _checks.SaveTarget.commit = commit
        wavekit.save(sys.argv[1], np.zeros(1000), "text")
        print("survived")
    """)
    out = tmp_path / "o.txt"
    p = subprocess.run([sys.executable, "-c", script, str(out), str(int(sig))],
                       capture_output=True, env=_child_env(), timeout=60)
    assert p.returncode == -sig, p.stderr
    assert list(tmp_path.iterdir()) == []


@POSIX_ONLY
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_an_ending_signal_removes_the_input_copy(tmp_path, sig):
    # A text file opening with a byte-order mark is read from a copy in the temporary folder.
    script = textwrap.dedent("""
        import os, sys, wavekit
        from wavekit import _checks
        original = _checks.InputCopy.close
        def close(self):
            if self.folder is not None:
                os.kill(os.getpid(), int(sys.argv[2]))
            original(self)
        _checks.InputCopy.close = close
        wavekit.load(sys.argv[1])
        print("survived")
    """)
    src = tmp_path / "bom.txt"
    src.write_bytes(b"\xef\xbb\xbf0.5\n0.25\n")
    temp = tmp_path / "tmp"
    temp.mkdir()
    env = dict(_child_env(), TMPDIR=str(temp))
    p = subprocess.run([sys.executable, "-c", script, str(src), str(int(sig))],
                       capture_output=True, env=env, timeout=60)
    assert p.returncode == -sig, p.stderr
    assert list(temp.iterdir()) == []


@POSIX_ONLY
def test_a_programs_own_signal_handler_is_kept(tmp_path):
    seen = []
    old = signal.signal(signal.SIGTERM, lambda s, f: seen.append(s))
    try:
        wavekit.save(tmp_path / "o.txt", np.zeros(4), "text")
        assert signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL
        os.kill(os.getpid(), signal.SIGTERM)
        time.sleep(0.01)
        assert seen == [signal.SIGTERM]
    finally:
        signal.signal(signal.SIGTERM, old)
    wavekit.save(tmp_path / "o.txt", np.zeros(4), "text")
    assert signal.getsignal(signal.SIGTERM) is old


def test_stale_temporary_folder_is_left_alone(tmp_path):
    stale = tmp_path / ".wavekit-abc123"
    stale.mkdir()
    (stale / "o.txt").write_bytes(b"#CLOCK=1e8\n#SIZE=1\n0.9\n")
    wavekit.save(tmp_path / "o.txt", np.full(2, 0.5), "text")
    assert list(wavekit.load(tmp_path / "o.txt").samples) == [0.5, 0.5]
    assert sorted(p.name for p in tmp_path.iterdir()) == [".wavekit-abc123", "o.txt"]
    assert (stale / "o.txt").read_bytes().endswith(b"0.9\n")


@POSIX_ONLY
def test_failed_legacy_words_save_keeps_the_file_says_why_once(tmp_path):
    good = tmp_path / "good.wfm"
    wavekit.save_legacy_words(good, np.full(1000, 2047))
    before = good.read_bytes()
    script = textwrap.dedent("""
        import resource, signal, sys, numpy as np, wavekit
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
        try:
            wavekit.save_legacy_words(sys.argv[1], np.full(1000, 1))
        except OSError as exc:
            print(type(exc).__name__, exc.errno, exc)
    """)
    p = subprocess.run([sys.executable, "-c", script, str(good)], capture_output=True,
                       text=True, env=_child_env(), timeout=60)
    assert p.returncode == 0, p.stderr
    assert "File too large" in p.stdout and str(errno.EFBIG) in p.stdout, p.stdout
    assert "DUMP" not in p.stderr and p.stderr == ""
    assert good.read_bytes() == before
    assert [q.name for q in tmp_path.iterdir()] == ["good.wfm"]


# What the formats drop: the same counts and words as wavetool's warnings.

def _warnings_of(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught]


def test_legacy_without_clipping_clips_as_its_note_says(tmp_path):
    samples = np.array([20, -20, 14, np.inf, np.nan, 0.5])
    for fmt in ("int", "magic2000", "magic2003", "legacy"):
        path = tmp_path / f"o.{fmt}"
        _, said = _warnings_of(lambda: wavekit.save(path, samples, fmt, clip=False))
        assert said == [f"{path}: 5 of 6 samples lie outside -1..+1; the {fmt} format clips "
                        "them and makes NaN -1"], fmt
        back = wavekit.load(path, "int" if fmt == "int" else None).samples
        np.testing.assert_allclose(back, [1, -1, 1, 1, -1, 0.5], atol=2e-3, err_msg=fmt)


@pytest.mark.parametrize("samples, fmt, clock, expected", [
    ([1e-10, 2e-10, 0.0], "text", 1e8, "the text format keeps 9 decimals, too few for samples "
     "this small (the largest is 2e-10): 2 of 3 samples change by more than a millionth of it "
     "(1e-10 saves as 0.000000000)"),
    ([0.5, 9e-11, -0.5], "text", 1e8, None),
    ([0.5, 1e300], "text", 1e8, "1 of 2 samples are 1e240 or more in size"),
    ([1e39, -1e39, 0.5], "magic1000", 1e8, "2 of 3 samples lie beyond +-3.4e38 and save as inf"),
    ([1e-50, 0.5], "magic1000", 1e8, "1 of 2 samples are smaller than 1.4e-45 in size and save "
     "as 0"),
    ([0.5], "fg", 1e6, "the fg format keeps no clock: 1 MHz is dropped"),
    ([0.5], "fg", 1e8, None),
])
def test_what_a_format_drops_is_counted(tmp_path, samples, fmt, clock, expected):
    path = tmp_path / "o"
    _, said = _warnings_of(lambda: wavekit.save(path, wavekit.Waveform(samples, clock=clock), fmt))
    if expected is None:
        assert said == []
    else:
        assert len(said) == 1 and expected in said[0], said


def test_codes_beyond_their_bits_warn_on_load(tmp_path):
    path = tmp_path / "c16.txt"
    path.write_bytes(b"65534,0,0\n0,0,0\n32767,0,0\n")
    w, said = _warnings_of(lambda: wavekit.load(path, "int"))
    assert w.samples.max() > 6.9
    assert said == [f"{path}: 2 of 3 codes lie outside 0..16382 of 14-bit codes and read as "
                    "values beyond -1..+1 (up to 7): were they written with more bits?"]
    assert _warnings_of(lambda: wavekit.load(path, "int", sample_bits=16))[1] == []


def test_format_capacity_is_refused_in_the_tools_words(tmp_path):
    big = np.lib.stride_tricks.as_strided(np.zeros(1), shape=(200_000_000,), strides=(0,))
    with pytest.raises(ValueError, match="magic1000 holds at most 199999999 points, not "
                                         "200000000"):
        wavekit.save(tmp_path / "x.m1000", big, "magic1000")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.usefixtures("need_shapegen")
def test_calc_pairs_a_second_waveform_as_the_tool_does():
    a = wavekit.Waveform([1.0, 2.0, 3.0, 4.0])
    cases = [
        (wavekit.Waveform([0.5, 0.25]), {}, [1.5, 2.25, 3, 4],
         ["the operand holds 2 points, the waveform 4: its points 0..1 pair with 0..1; the other "
          "samples are left as they are"]),
        (wavekit.Waveform(np.ones(6)), {}, [2, 3, 4, 5],
         ["the operand holds 6 points, the waveform 4: its points 0..3 pair with 0..3; its last "
          "2 points are not used"]),
        (wavekit.Waveform(np.ones(4), clock=1e6), {}, [2, 3, 4, 5],
         ["the operand has the clock 1 MHz, the waveform 100 MHz: the samples are paired by "
          "index and the result keeps 100 MHz"]),
        (wavekit.Waveform(np.ones(4)), {}, [2, 3, 4, 5], []),
    ]
    for operand, kw, expected, words in cases:
        r, said = _warnings_of(lambda: wavekit.calc("add", a, operand, **kw))
        assert list(r.samples) == expected and said == words
    with pytest.raises(ValueError, match="operand holds 1 points, the range 0..3 needs 4"):
        wavekit.calc("add", a, wavekit.Waveform([1.0]), 0, 3)
