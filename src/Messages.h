/* Messages: every text the dialogue prints. Written in the C that C++ also reads: the program
 * prints them, the fuzz target expects them where its own model of the dialogue says each
 * comes, and the benchmark's C reference (bench/reference.c) prints them too, so that both
 * programs make the same writes. */
#pragma once

static const char *const Banner = "Rurarove - by Dadirezid\n\n";
static const char *const UsageHint =
    " -> Drag and drop the Sonic 2 autodemo ROM onto this application\n"
    "    (Or pass as the first argument)\n";
static const char *const CannotOpen = " -> Error, could not open the file\n";
static const char *const WrongImage =
    " -> Error, this does not appear to be the Sonic 2 autodemo ROM\n";
static const char *const ZonePrompt = " -> Type in a two digit hex value to set as the zone ID: ";
static const char *const ActPrompt = " -> Type in a two digit hex value to set as the act ID: ";
static const char *const NoHexValue = " -> Error, no hex value was typed\n";
static const char *const CannotWrite = " -> Error, could not write to the file\n";
static const char *const EndPrompt = "\nPress enter key to exit...\n";
