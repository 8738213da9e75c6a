"""What /proc tells about a running process, summed over all its threads: wake-ups, CPU and
resident memory. Shared by the benchmark scripts, so that the helper and its peer are measured
the same way."""

import os
import time

TICKS = os.sysconf("SC_CLK_TCK")


def counters(pid):
    """Context switches, CPU ticks (user + system) and run time in ns, over all threads."""
    switches = ticks = runtime = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        task = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(task + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(task + "stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])  # utime, stime
            with open(task + "schedstat") as f:
                runtime += int(f.read().split()[0])
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return switches, ticks, runtime


def idle(pids, seconds):
    """Per process: wake-ups (context switches), CPU in ms (stat) and run time in µs
    (schedstat) over the given seconds, all processes watched over the same period."""
    before = [counters(pid) for pid in pids]
    time.sleep(seconds)
    result = []
    for pid, earlier in zip(pids, before):
        switches, ticks, runtime = (a - b for a, b in zip(counters(pid), earlier))
        result.append({"wakeups": switches, "cpu_ms": ticks * 1000 / TICKS,
                       "runtime_us": runtime / 1000})
    return result


def memory(pid):
    """Resident memory and its anonymous (not file-backed) part, in MiB; the anonymous part in kB
    too, what the machine really lends the process (page-cache pages of its images are shared
    with the files); and the private part in kB (Private_Clean + Private_Dirty: the pages no
    other process maps)."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        fields = dict(line.split()[:2] for line in f if line.endswith("kB\n"))
    return {"rss_mib": int(fields["Rss:"]) / 1024, "anon_mib": int(fields["Anonymous:"]) / 1024,
            "anon_kb": int(fields["Anonymous:"]),
            "private_kb": int(fields["Private_Clean:"]) + int(fields["Private_Dirty:"])}


def median_p90(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
    return median, ordered[int(0.9 * (len(ordered) - 1))]
