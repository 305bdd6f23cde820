// The registrars of the native classes that have bodies: each binds its class's natives with the machine.
#pragma once

// Each binds the natives of one row of the registration table (see
// native_registrations.cpp) to their bodies; together they bind every
// signature of the table. A registrar may bind natives of other rows that
// make or take its objects ("$Image@ConstructorsBase::NewImage()",
// "$Image@Asset::LoadImage(string)").
void RegisterKUIDNatives();
void RegisterSoupNatives();
void RegisterHTMLBufferNatives();
void RegisterKUIDListNatives();
void RegisterStringTableNatives();
void RegisterAssetNatives();
void RegisterLinkedListNatives();
void RegisterSecurityTokenNatives();
void RegisterConstructorsNatives();
void RegisterKorvelScriptBaseNatives();
void RegisterImageNatives();
void RegisterOnlineAccessNatives();
void RegisterOnlineGroupNatives();
// Every Library native but GetOnlineAccess, whose objects belong to the
// OnlineAccess class.
void RegisterLibraryNatives();
