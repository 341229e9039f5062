#!/usr/bin/env python3
"""bridge_cpu_bench.py [BIN_DIR] [OLD_BIN_DIR]: the ZIP and ARC cases of
bridge_bench.sh, timed by processor time (user + system) as well as wall
time. On a machine shared with other work the wall time of a run of a few
milliseconds mostly measures the scheduler; processor time does not. The
commands of a case run in turns, RUNS rounds (default 41), and the medians
are printed with the ratio to the native tool. With OLD_BIN_DIR, a second
bridge (an earlier build) runs in the same rounds for comparison, and the
ratio of the two builds' times is given with its range over rounds.

Uses the archives bridge_bench.sh makes under bench/out/bridge (run it once
first), makes two of its own there (a 4 MiB text member deflated and stored)
and extracts the Deflate64 member of the sample archives."""
import os
import resource
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(root, 'build', 'bin'))
old_dir = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
work = os.path.join(root, 'bench', 'out', 'bridge')
runs = int(os.environ.get('RUNS', '41'))
os.chdir(work)
os.makedirs('out', exist_ok=True)


def timed(argv, setup=None):
    if setup:
        setup()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime -
                                                 before.ru_stime)
    return wall * 1000, cpu * 1000


def make_member_archives():
    import zipfile
    if os.path.exists('big_stored.zip') and os.path.exists('big_deflated.zip'):
        return
    text = b''.join(b'line %d of a long text member\n' % (i * 7919 % 100003)
                    for i in range(140000))[:4 << 20]
    for name, method in (('big_stored.zip', zipfile.ZIP_STORED),
                         ('big_deflated.zip', zipfile.ZIP_DEFLATED)):
        with zipfile.ZipFile(name, 'w', method) as z:
            z.writestr('big.txt', text)


make_member_archives()
deflate64 = os.path.join(root, 'tests', 'fixtures', 'archives',
                         'zip_cc_lorem-ipsum-deflate64.zip')


def copy_del():
    with open('zip5000.zip', 'rb') as src, open('del.zip', 'wb') as dst:
        dst.write(src.read())


cases = [
    ('extract 1 of 5,000 (ZIP)', ['PKUNZIP.EXE', '-o', 'zip5000.zip', 'out',
                                  'f2500.txt'],
     ['unzip', '-qo', 'zip5000.zip', 'f2500.txt', '-d', 'out'], None),
    ('extract 4 MiB stored (ZIP)', ['PKUNZIP.EXE', '-o', 'big_stored.zip',
                                    'out', 'big.txt'],
     ['unzip', '-qo', 'big_stored.zip', 'big.txt', '-d', 'out'], None),
    ('extract 4 MiB deflated (ZIP)', ['PKUNZIP.EXE', '-o', 'big_deflated.zip',
                                      'out', 'big.txt'],
     ['unzip', '-qo', 'big_deflated.zip', 'big.txt', '-d', 'out'], None),
    ('extract 144 KB Deflate64 (ZIP)', ['PKUNZIP.EXE', '-o', deflate64, 'out',
                                        'lorem-ipsum.txt'],
     ['unzip', '-qo', deflate64, 'lorem-ipsum.txt', '-d', 'out'], None),
    ('list 5,000 (ZIP, unzip -l)', ['PKZIP.EXE', '-vbn', 'zip5000.zip'],
     ['unzip', '-l', 'zip5000.zip'], None),
    ('delete 1 of 5,000 (ZIP)', ['PKZIP.EXE', '-d', 'del.zip', 'f2500.txt'],
     ['zip', '-q', '-d', 'del.zip', 'f2500.txt'], copy_del),
    ('list 100,000 (ARC, nomarch)', ['PAK.EXE', 'l', 'many.arc'],
     ['nomarch', '-l', 'many.arc'], None),
]
print('Bridge: %s%s; medians of %d rounds (ms)' %
      (bin_dir, ' (old: %s)' % old_dir if old_dir else '', runs))
for label, ours, native, setup in cases:
    sides = [('bridge', [os.path.join(bin_dir, ours[0])] + ours[1:]),
             ('native', native)]
    if old_dir:
        sides.append(('old', [os.path.join(old_dir, ours[0])] + ours[1:]))
    results = {name: ([], []) for name, _ in sides}
    for round_ in range(runs):
        # Every other round in the opposite order, so that what runs first
        # after a busy moment is not always the same side.
        for name, argv in (sides if round_ % 2 == 0 else sides[::-1]):
            wall, cpu = timed(argv, setup)
            results[name][0].append(wall)
            results[name][1].append(cpu)
    med = {name: (statistics.median(w), statistics.median(c))
           for name, (w, c) in results.items()}
    line = '%-28s' % label
    for name, _ in sides:
        line += '  %s wall %7.2f cpu %6.2f' % (name, *med[name])
    bw, bc = med['bridge']
    nw, nc = med['native']
    line += '  ratio wall %.2f cpu %.2f' % (bw / nw, bc / nc if nc else 0)
    if old_dir:
        # The new build against the old one round by round: the median
        # ratios of wall and processor times and their ranges.
        for kind, k in (('wall', 0), ('cpu', 1)):
            ratios = sorted(b / o for b, o in zip(results['bridge'][k],
                                                   results['old'][k]) if o > 0)
            line += '  new/old %s %.2f (%.2f-%.2f)' % (
                kind, statistics.median(ratios), ratios[0], ratios[-1])
    print(line)
