#!/usr/bin/env python3
"""Checks of the demo: what a run left on the simulated device.

Everything is read through korvan-device (named by DEMO_DEVICE_TOOL), so the
checks see the device as the installer does. The product's facts come from
the DEMO_* variables that run-demo.sh exports from the product's demo.conf.
Each command prints nothing when all is well; otherwise one line per fault on
standard error, and the exit status is 1.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

TOOL = os.environ.get("DEMO_DEVICE_TOOL", "korvan-device")


def device(*args, binary=False):
    """Runs korvan-device; its output, or None when it fails."""
    result = subprocess.run([TOOL, *args], capture_output=True)
    if result.returncode != 0:
        return None
    return result.stdout if binary else result.stdout.decode("utf-8")


def fold(path):
    return path.replace("/", "\\").lower()


def tree(folder):
    """Device path (folded) -> (size, sha1) of every file below the folder."""
    listing = device("tree", folder) or ""
    files = {}
    for line in listing.splitlines():
        path, _, description = line.partition("\t")
        fields = description.split()
        if len(fields) >= 4 and fields[0] == "size":
            files[fold(path)] = (int(fields[1]), fields[3])
    return files


def registry(key):
    """'key : value name' -> (type, bytes) below a registry key; None without the key."""
    listing = device("reg", key)
    if listing is None:
        return None
    values = {}
    for line in listing.splitlines():
        path, _, description = line.partition("\t")
        fields = description.split()
        if " : " in path and len(fields) >= 2 and fields[0] == "type":
            data = bytes.fromhex(fields[3]) if len(fields) >= 4 else b""
            values[path.lower()] = (int(fields[1]), data)
    return values


def registry_text(values, key, name):
    entry = values.get(f"{key} : {name}".lower()) if values is not None else None
    if entry is None:
        return None
    return entry[1].decode("utf-16-le").rstrip("\0")


def installed_log_path():
    for path in tree("\\"):
        if path.endswith("\\installedlog.xml"):
            return path
    return None


def installed_log():
    """The parsed InstalledLog.xml and its device path, or (None, None)."""
    path = installed_log_path()
    if path is None:
        return None, None
    data = device("cat", path, binary=True)
    if data is None:
        return None, path
    return ElementTree.fromstring(data), path


def read_manifest(path):
    """Entry -> list of (path in the package, size, sha1)."""
    entries = {}
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 4:
                entries.setdefault(fields[0], []).append((fields[1], int(fields[2]), fields[3]))
    return entries


def logged_features(log):
    """Feature name -> set of folded file paths the log lists for it."""
    features = {}
    for feature in log.iter("Feature"):
        files = {fold(node.get("Name", "")) for node in feature.iter("File")}
        features[feature.get("Name", "")] = files
    return features


class Faults:
    def __init__(self):
        self.lines = []

    def __call__(self, text):
        self.lines.append(text)

    def finish(self):
        for line in self.lines:
            print(line, file=sys.stderr)
        return 1 if self.lines else 0


def check_files(log, manifest, unselected, fault):
    """Every feature of the manifest is logged, but for those the run leaves unselected, and
    every file of every logged feature is on the device with the manifest's SHA-1."""
    target = log.findtext("InstallationTargetDir", "")
    on_device = tree(target) if target else {}
    features = logged_features(log)
    for entry, files in manifest.items():
        name = entry
        if not entry.startswith("Feature/"):
            continue
        if name not in features:
            if name not in unselected:
                fault(f"{entry} is not in InstalledLog.xml")
            continue
        for package_path, size, sha1 in files:
            path = fold(package_path.replace("<TARGETDIR>", target))
            if path not in features[name]:
                fault(f"{entry}: {path} is not in InstalledLog.xml")
            found = on_device.get(path)
            if found is None:
                fault(f"{entry}: {path} is missing on the device")
            elif found != (size, sha1):
                fault(f"{entry}: {path} differs from the package (size {found[0]}, sha1 {found[1]})")


def command_installed(args):
    fault = Faults()
    log, path = installed_log()
    if log is None:
        fault("no readable InstalledLog.xml on the device" + (f" ({path})" if path else ""))
        return fault.finish()
    version = log.findtext("InstalledProgramVersion", "")
    if version != args.version:
        fault(f"InstalledLog.xml says version {version}, expected {args.version}")
    target = log.findtext("InstallationTargetDir", "")
    check_files(log, read_manifest(args.manifest), set(args.unselected), fault)
    for feature in args.feature:
        if feature not in logged_features(log):
            fault(f"feature {feature} is not installed")

    key = os.environ["DEMO_REGISTRY_KEY"]
    values = registry(key)
    if values is None:
        fault(f"registry key {key} is missing")
    else:
        # One folder may be written with either separator: a change of features
        # takes the target folder from its settings file, the first install
        # composed it.
        install_dir = registry_text(values, key, "InstallDir")
        if install_dir is None or fold(install_dir) != fold(target):
            fault(f"{key} : InstallDir is not {target}")
        if registry_text(values, key, "Stamp") != f"installed {args.version}":
            fault(f"{key} : Stamp is not the script's 'installed {args.version}'")

    # The extension names the association's class key (the ProgId, which the
    # writer may extend), and that key has the "open" action.
    extension = os.environ["DEMO_EXTENSION"]
    prog_id = os.environ["DEMO_PROG_ID"]
    classes = "HKEY_CLASSES_ROOT"
    class_key = registry_text(registry(f"{classes}\\{extension}"), f"{classes}\\{extension}", "")
    if class_key is None or not class_key.startswith(prog_id):
        fault(f"{extension} is not associated with {prog_id}")
    elif registry(f"{classes}\\{class_key}\\shell\\open\\command") is None:
        fault(f"{class_key} has no open action")

    shortcut = fold(os.environ["DEMO_SHORTCUT"])
    if not any(path.endswith("\\" + shortcut) for path in tree("\\Windows")):
        fault(f"no shortcut {os.environ['DEMO_SHORTCUT']} below \\Windows")

    actions = os.path.join(os.environ["KORVAN_DEVICE"], "demo-actions.log")
    line = f"RecordInstall installed {args.version}"
    try:
        with open(actions, encoding="utf-8") as recorded:
            if line not in recorded.read().splitlines():
                fault(f"the custom action did not record '{line}'")
    except OSError:
        fault("the custom action wrote no demo-actions.log")
    return fault.finish()


def unchanged_entries(old_manifest, new_manifest):
    old, new = read_manifest(old_manifest), read_manifest(new_manifest)
    return [entry for entry in old if entry.startswith("Feature/") and old[entry] == new.get(entry)]


def host_state(paths):
    state = {}
    for path in paths:
        host = (device("host", path) or "").strip()
        try:
            info = os.stat(host)
            state[path] = f"{info.st_ino} {info.st_mtime_ns}"
        except OSError:
            state[path] = "missing"
    return state


def command_untouched(args):
    """Records, or compares with the record, the files of unchanged features."""
    log, _ = installed_log()
    if log is None:
        print("no readable InstalledLog.xml on the device", file=sys.stderr)
        return 1
    target = log.findtext("InstallationTargetDir", "")
    manifest = read_manifest(args.old)
    paths = sorted(
        package_path.replace("<TARGETDIR>", target).replace("/", "\\")
        for entry in unchanged_entries(args.old, args.new)
        for package_path, _, _ in manifest[entry]
    )
    state = host_state(paths)
    if args.record:
        with open(args.state, "w", encoding="utf-8") as out:
            for path in paths:
                out.write(f"{path}\t{state[path]}\n")
        return 0
    fault = Faults()
    with open(args.state, encoding="utf-8") as recorded:
        for line in recorded:
            path, _, before = line.rstrip("\n").partition("\t")
            if state.get(path) != before:
                fault(f"{path} of an unchanged feature was written again")
    return fault.finish()


def command_show(args):
    log, path = installed_log()
    if log is None:
        print("no InstalledLog.xml on the device", file=sys.stderr)
        return 1
    target = log.findtext("InstallationTargetDir", "")
    print(f"Files below {target}:")
    print(device("tree", target) or "", end="")
    print(f"Registry below {os.environ['DEMO_REGISTRY_KEY']}:")
    print(device("reg", os.environ["DEMO_REGISTRY_KEY"]) or "", end="")
    print(f"{path}:")
    print((device("cat", path, binary=True) or b"").decode("utf-8-sig"))
    return 0


def command_target(args):
    log, _ = installed_log()
    if log is None:
        print("no readable InstalledLog.xml on the device", file=sys.stderr)
        return 1
    print(log.findtext("InstallationTargetDir", ""))
    return 0


def command_maintenance_copy(args):
    """The device path of the "setup.exe" that "_install.xml" names."""
    for path in tree("\\"):
        if not path.endswith("\\_install.xml"):
            continue
        data = device("cat", path, binary=True)
        for text in re.findall(rb"[^<>\"]*[\\/]setup\.exe", data or b"", re.IGNORECASE):
            print(text.decode("utf-8").strip())
            return 0
    print("no _install.xml naming a setup.exe on the device", file=sys.stderr)
    return 1


def command_same_snapshot(args):
    kept = [re.compile(pattern) for pattern in args.kept]
    with open(args.before, encoding="utf-8") as before, open(args.after, encoding="utf-8") as after:
        old, new = set(before.read().splitlines()), set(after.read().splitlines())
    fault = Faults()
    for line in sorted(old ^ new):
        if any(pattern.search(line) for pattern in kept):
            continue
        fault(("- " if line in old else "+ ") + line)
    return fault.finish()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    installed = commands.add_parser("installed", help="the product as a version installs it")
    installed.add_argument("--manifest", required=True)
    installed.add_argument("--version", required=True)
    installed.add_argument("--feature", action="append", default=[], help="must be installed")
    installed.add_argument("--unselected", action="append", default=[],
                           help="a feature of the manifest that the run may leave out")
    installed.set_defaults(run=command_installed)
    untouched = commands.add_parser("untouched", help="files of features an update keeps")
    untouched.add_argument("old")
    untouched.add_argument("new")
    untouched.add_argument("state")
    untouched.add_argument("--record", action="store_true")
    untouched.set_defaults(run=command_untouched)
    commands.add_parser("show", help="what is installed").set_defaults(run=command_show)
    commands.add_parser("target", help="the installation's target folder").set_defaults(
        run=command_target)
    maintenance = commands.add_parser("maintenance-copy", help="the installed setup.exe")
    maintenance.set_defaults(run=command_maintenance_copy)
    same = commands.add_parser("same-snapshot", help="two snapshots, but for kept lines")
    same.add_argument("before")
    same.add_argument("after")
    same.add_argument("kept", nargs="*")
    same.set_defaults(run=command_same_snapshot)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
