#!/usr/bin/perl
# Writes a compound file with OLE::Storage_Lite: ARGV[0] the file, ARGV[1]
# the sector size (512 or 4096). Tree: streams "Small" (300 bytes), "Big"
# (9000 bytes), storage "Folder" holding stream "Note".
use strict;
use warnings;
use OLE::Storage_Lite;

my ($file, $block) = @ARGV;
sub name { OLE::Storage_Lite::Asc2Ucs($_[0]) }
sub pattern { my ($n, $seed) = @_; join '', map { chr(($_ * 31 + $seed * 7 + int($_ / 251)) & 0xFF) } 0 .. $n - 1 }
my $note = OLE::Storage_Lite::PPS::File->new(name('Note'), 'a note');
my $folder = OLE::Storage_Lite::PPS::Dir->new(name('Folder'), undef, undef, [$note]);
my @top = (OLE::Storage_Lite::PPS::File->new(name('Small'), pattern(300, 1)),
           OLE::Storage_Lite::PPS::File->new(name('Big'), pattern(9000, 2)), $folder);
my $root = OLE::Storage_Lite::PPS::Root->new(undef, undef, \@top);
$root->save($file, undef, {_BIG_BLOCK_SIZE => $block}) or die "save failed";
