#!/usr/bin/env python3
"""Start-up benchmark: process start -> the page's first frame, and the memory of the program's
processes (the UI process and WebKit's web and network processes), for mirefolio and for a
minimal WebKitGTK program. Run inside a display and a session bus (run.sh does that)."""
import argparse, datetime, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time


def now_ms():
    return time.time() * 1000.0


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f'/proc/{p}/task'):
                with open(f'/proc/{p}/task/{task}/children') as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def memory_kib(pid):
    pss = rss = 0
    names = []
    for p in descendants(pid):
        try:
            with open(f'/proc/{p}/smaps_rollup') as f:
                text = f.read()
            with open(f'/proc/{p}/comm') as f:
                names.append(f.read().strip())
        except OSError:
            continue
        pss += int(re.search(r'^Pss:\s+(\d+)', text, re.M).group(1))
        rss += int(re.search(r'^Rss:\s+(\d+)', text, re.M).group(1))
    return pss, rss, names


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def iso_ms(text):
    return datetime.datetime.strptime(text, '%Y-%m-%dT%H:%M:%S.%fZ').replace(
        tzinfo=datetime.timezone.utc).timestamp() * 1000.0


def run_mirefolio(exe, timeout, settle):
    home = tempfile.mkdtemp(prefix='mf-bench-')
    env = dict(os.environ, XDG_DATA_HOME=home)
    logs = os.path.join(home, 'app.mirefolio.desktop', 'logs')
    start = now_ms()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    frame = None
    try:
        deadline = time.time() + timeout
        while frame is None and time.time() < deadline and proc.poll() is None:
            time.sleep(0.02)
            for name in os.listdir(logs) if os.path.isdir(logs) else []:
                with open(os.path.join(logs, name), encoding='utf-8') as f:
                    for line in f:
                        m = re.search(r'\tui_start\t.*nav_start=(\S+).*first_frame=(\d+)ms', line)
                        if m:
                            frame = iso_ms(m.group(1)) + int(m.group(2)) - start
        time.sleep(settle)
        memory = memory_kib(proc.pid) if proc.poll() is None else (0, 0, [])
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)
    return frame, memory


def run_baseline(exe, timeout, settle):
    start = now_ms()
    proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    frame = None
    try:
        deadline = time.time() + timeout
        os.set_blocking(proc.stdout.fileno(), False)
        buffer = b''
        while frame is None and time.time() < deadline and proc.poll() is None:
            time.sleep(0.02)
            try:
                buffer += os.read(proc.stdout.fileno(), 4096)
            except BlockingIOError:
                pass
            m = re.search(rb'first_frame (\d+)', buffer)
            if m:
                frame = int(m.group(1)) - start
        time.sleep(settle)
        memory = memory_kib(proc.pid) if proc.poll() is None else (0, 0, [])
    finally:
        stop(proc)
    return frame, memory


def other_webkit_processes():
    """WebKit processes of other programs: PSS splits shared pages with them, RSS does not."""
    count = 0
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                with open(f'/proc/{name}/comm') as f:
                    count += f.read().startswith('WebKit')
            except OSError:
                pass
    return count


def summary(name, rows):
    frames = [r[0] for r in rows if r[0] is not None]
    pss = [r[1][0] for r in rows if r[1][0]]
    rss = [r[1][1] for r in rows if r[1][1]]
    def fmt(values, unit, scale=1.0):
        if not values:
            return 'n/a'
        v = [x / scale for x in values]
        return f'median {statistics.median(v):.0f}{unit} (min {min(v):.0f}, max {max(v):.0f})'
    print(f'{name:10} first frame: {fmt(frames, " ms")}; PSS: {fmt(pss, " MiB", 1024)}; '
          f'RSS: {fmt(rss, " MiB", 1024)}; runs with a frame: {len(frames)}/{len(rows)}')
    if rows and rows[-1][1][2]:
        print(f'{"":10} processes: {", ".join(sorted(rows[-1][1][2]))}')


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--mirefolio', required=True)
    parser.add_argument('--baseline', required=True)
    parser.add_argument('--runs', type=int, default=10)
    parser.add_argument('--timeout', type=float, default=30.0)
    parser.add_argument('--settle', type=float, default=2.0, help='seconds after the first frame before memory is read')
    args = parser.parse_args()
    results = {'mirefolio': [], 'baseline': []}
    for i in range(args.runs):
        for name, runner, exe in (('mirefolio', run_mirefolio, args.mirefolio),
                                  ('baseline', run_baseline, args.baseline)):
            frame, memory = runner(exe, args.timeout, args.settle)
            results[name].append((frame, memory))
            shown = 'none' if frame is None else f'{frame:.0f} ms'
            print(f'run {i + 1:2} {name:10} first frame {shown:>9}  PSS {memory[0] / 1024:6.1f} MiB  '
                  f'RSS {memory[1] / 1024:6.1f} MiB', flush=True)
    print()
    for name, rows in results.items():
        summary(name, rows)
    others = other_webkit_processes()
    if others:
        print(f'note: {others} WebKit processes of other programs were running at the end; PSS shares their pages, '
              'so it may read lower than on an idle machine (RSS does not)')


if __name__ == '__main__':
    sys.exit(main())
