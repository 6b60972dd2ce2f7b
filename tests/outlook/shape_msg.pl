#!/usr/bin/perl
# Writes a .msg file by hand with OLE::Storage_Lite: ARGV[0] the file,
# ARGV[1] the sector size (512 or 4096). A message whose only rich body is
# a stored ("MELA") compressed RTF that encapsulates HTML, with one
# recipient and an attached (embedded) message that has a subject and a body.
use strict;
use warnings;
use OLE::Storage_Lite;

my ($file, $block) = @ARGV;
sub name { OLE::Storage_Lite::Asc2Ucs($_[0]) }
sub utf16 { my $t = shift; join '', map { $_ . "\0" } split //, $t }
sub stream { OLE::Storage_Lite::PPS::File->new(name($_[0]), $_[1]) }
sub storage { OLE::Storage_Lite::PPS::Dir->new(name($_[0]), undef, undef, $_[1]) }
sub entry { my ($id, $type, $value) = @_; pack('VVVV', ($id << 16) | $type, 6, $value, 0) }

my $rtf = '{\rtf1\ansi\ansicpg1252\fromhtml1 \deff0{\fonttbl{\f0\fswiss Arial;}}'
        . '{\*\htmltag19 <html>}{\*\htmltag34 <body>}Hello \u8364?{\*\htmltag84 <b>}bold{\*\htmltag92 </b>}'
        . '{\*\htmltag27 </body></html>}}';
my $mela = pack('VVa4V', length($rtf) + 12, length($rtf), 'MELA', 0) . $rtf;

my $inner = storage('__substg1.0_3701000D', [
  stream('__properties_version1.0', ("\0" x 24) . entry(0x0E07, 3, 1)),
  stream('__substg1.0_0037001F', utf16('Inner subject')),
  stream('__substg1.0_1000001F', utf16('Inner body')),
]);
my $attach = storage('__attach_version1.0_#00000000', [
  stream('__properties_version1.0', ("\0" x 8) . entry(0x3705, 3, 5)),
  stream('__substg1.0_3001001F', utf16('Forwarded note')),
  $inner,
]);
my $recip = storage('__recip_version1.0_#00000000', [
  stream('__properties_version1.0', ("\0" x 8) . entry(0x0C15, 3, 1)),
  stream('__substg1.0_3001001F', utf16('Bob')),
  stream('__substg1.0_3002001F', utf16('SMTP')),
  stream('__substg1.0_3003001F', utf16('bob@example.com')),
]);
my $nameid = storage('__nameid_version1.0', [stream('__substg1.0_00020102', ''),
  stream('__substg1.0_00030102', ''), stream('__substg1.0_00040102', '')]);
my @top = (
  stream('__properties_version1.0', ("\0" x 32) . entry(0x3FFD, 3, 1252)),
  stream('__substg1.0_001A001F', utf16('IPM.Note')),
  stream('__substg1.0_0037001F', utf16('Shaped by hand')),
  stream('__substg1.0_0C1A001F', utf16('Alice')),
  stream('__substg1.0_0C1E001F', utf16('SMTP')),
  stream('__substg1.0_0C1F001F', utf16('alice@example.com')),
  stream('__substg1.0_1000001F', utf16('Hello plain')),
  stream('__substg1.0_10090102', $mela),
  $recip, $attach, $nameid);
OLE::Storage_Lite::PPS::Root->new(undef, undef, \@top)->save($file, undef, {_BIG_BLOCK_SIZE => $block})
  or die "save failed";
