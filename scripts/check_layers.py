#!/usr/bin/env python3
"""Fails the build when an include runs against the layer order.

The build passes the layer table of cmake/QpLayers.cmake (lowest first, one
"library=folder,folder" entry each) and the rules for outside libraries
("prefix=folder,folder": only those folders may include headers that start
with prefix). Every #include in the layer folders is read:
  - a layer may include its own headers and those of the layers below it;
  - an outside library's headers only in the folders its rule names;
  - a header of such a folder that is included from outside them must not
    bring that library along, directly or through the headers it includes.
On success the stamp file is touched, so the check reruns only when a source
changes. Standard library only.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc', '.inl')
# Names of OpenSSL's own types, which a header can carry without including
# OpenSSL (a forward declaration).
OPENSSL_NAMES = re.compile(r'\b(EVP_\w+|X509\w*|CMS_\w+|OSSL_\w+|BIO|ASN1_\w+|SSL_CTX|PKCS\d+_\w+)\b')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def parse_table(entries):
    """[(library, [folder, ...]), ...] in table order."""
    table = []
    for entry in entries:
        name, _, folders = entry.partition('=')
        table.append((name, [f for f in folders.split(',') if f]))
    return table


class Layers:
    def __init__(self, entries):
        self.rank = {}
        self.library = {}
        for index, (name, folders) in enumerate(parse_table(entries)):
            for folder in folders:
                self.rank[folder] = index
                self.library[folder] = name

    def folder_of(self, path):
        """The layer folder a repository path lies in (the longest match)."""
        best = None
        for folder in self.rank:
            if path == folder or path.startswith(folder + '/'):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def name(self, folder):
        return '%s (%s)' % (folder, self.library[folder])


def in_folders(path, folders):
    return any(path == f or path.startswith(f + '/') for f in folders)


def read_includes(root, path):
    """[(line number, '<' or '"', included name), ...]"""
    found = []
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((number, m.group(1), m.group(2).strip()))
    return found


def source_files(root, layers):
    for folder in sorted(layers.rank):
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, '/')


def check_order(path, includes, layers, errors):
    own = layers.folder_of(path)
    for number, kind, name in includes:
        if kind != '"':
            continue
        target = layers.folder_of(name)
        if target and layers.rank[target] > layers.rank[own]:
            errors.append('%s:%d: includes "%s": layer %s may not include the higher layer %s'
                          % (path, number, name, layers.name(own), layers.name(target)))


def check_outside(path, includes, rules, errors):
    for number, _, name in includes:
        for prefix, folders in rules:
            if name.startswith(prefix) and not in_folders(path, folders):
                errors.append('%s:%d: includes <%s>: only %s may include %s headers'
                              % (path, number, name, ', '.join(folders), prefix))


def brings(root, header, prefix, includes_of, seen):
    """The chain of headers through which header brings in prefix, or None."""
    if header in seen or not os.path.isfile(os.path.join(root, header)):
        return None
    seen.add(header)
    for _, _, name in includes_of(header):
        if name.startswith(prefix):
            return [header, name]
        chain = brings(root, name, prefix, includes_of, seen)
        if chain:
            return [header] + chain
    if prefix == 'openssl/':
        with open(os.path.join(root, header), encoding='utf-8', errors='replace') as f:
            m = OPENSSL_NAMES.search(COMMENT.sub('', f.read()))
        if m:
            return [header, 'the OpenSSL name ' + m.group(1)]
    return None


def check_leaks(root, all_includes, rules, includes_of, errors):
    """Headers of a rule's folders, included from outside them, stay clean."""
    for prefix, folders in rules:
        reported = set()
        for path, includes in all_includes.items():
            if in_folders(path, folders):
                continue
            for number, kind, name in includes:
                if kind != '"' or not in_folders(name, folders) or name in reported:
                    continue
                chain = brings(root, name, prefix, includes_of, set())
                if chain:
                    reported.add(name)
                    errors.append('%s:%d: includes "%s", which brings %s above %s: %s'
                                  % (path, number, name, prefix, ', '.join(folders),
                                     ' -> '.join(chain)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    parser.add_argument('--stamp')
    parser.add_argument('--layers', nargs='+', required=True)
    parser.add_argument('--external', nargs='*', default=[])
    args = parser.parse_args()

    layers = Layers(args.layers)
    rules = parse_table(args.external)
    cache = {}

    def includes_of(path):
        if path not in cache:
            full = os.path.join(args.root, path)
            cache[path] = read_includes(args.root, path) if os.path.isfile(full) else []
        return cache[path]

    errors = []
    all_includes = {}
    for path in source_files(args.root, layers):
        includes = includes_of(path)
        all_includes[path] = includes
        check_order(path, includes, layers, errors)
        check_outside(path, includes, rules, errors)
    check_leaks(args.root, all_includes, rules, includes_of, errors)

    if errors:
        for line in errors:
            print('layer check: ' + line, file=sys.stderr)
        print('layer check: %d include(s) against the layer order of cmake/QpLayers.cmake'
              % len(errors), file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, 'w') as f:
            f.write('%d files checked\n' % len(all_includes))
    return 0


if __name__ == '__main__':
    sys.exit(main())
