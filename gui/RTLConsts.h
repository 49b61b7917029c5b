// Messages of the class library's own errors (Windows-1252 text; %s and %d as in Format).
#pragma once

// Holds German message texts as shared constants, so that code raising an error names the message
// rather than spelling it out. The texts with %s or %d are templates: the caller must supply
// arguments of matching type in the order of the placeholders, as in SAssignError, which takes two
// strings.
inline constexpr const char* SInvalidImage = "Ung\xFCltiges Stream-Format";
// The literal is split after \xF6 because a hex escape takes in as many hex digits as follow:
// joined up, the two letters f of "ffneten" would become part of the character code.
// "Ung\xFCltiges" needs no split, since l is not a hex digit.
inline constexpr const char* SCantWriteResourceStreamError =
    "In einen zum Lesen ge\xF6" "ffneten Ressourcen-Stream kann nicht geschrieben werden";
inline constexpr const char* SClassNotFound = "Klasse %s nicht gefunden";
inline constexpr const char* SUnknownProperty = "Eigenschaft %s existiert nicht.";
inline constexpr const char* SInvalidPropertyValue = "Ung\xFCltiger Eigenschaftswert";
inline constexpr const char* SAssignError = "%s kann nicht zu %s zugewiesen werden.";
inline constexpr const char* SListIndexError = "Listenindex \xFC" "berschreitet das Maximum (%d)";
inline constexpr const char* SDuplicateString = "Stringliste erlaubt keine Duplikate";
inline constexpr const char* SSortedListError = "Operation bei sortierten Stringlisten nicht erlaubt";
inline constexpr const char* SDuplicateName = "Eine Komponente mit der Bezeichnung %s existiert bereits";
inline constexpr const char* SInvalidName = "'%s' ist kein g\xFCltiger Komponentenname";
inline constexpr const char* SFCreateError = "Datei %s kann nicht erstellt werden. %s";
inline constexpr const char* SFOpenError = "Datei %s kann nicht ge\xF6" "ffnet werden. %s";
inline constexpr const char* SReadError = "Stream-Lesefehler";
inline constexpr const char* SWriteError = "Stream-Schreibfehler";
inline constexpr const char* SMemoryStreamError = "Kein Speicher zum Erweitern des Memory-Streams";
inline constexpr const char* SThreadCreateError = "Fehler beim Erstellen des Threads: %s";
