-- Permission labels read as sentences: abbreviations keep their capitals and safety data sheets are named.
UPDATE permissions SET description = 'View AI chat' WHERE name = 'can_view_ai_chat';
UPDATE permissions SET description = 'Create AI chat' WHERE name = 'can_create_ai_chat';
UPDATE permissions SET description = 'View safety data sheets' WHERE name = 'can_view_sds';
UPDATE permissions SET description = 'Create safety data sheets' WHERE name = 'can_create_sds';
UPDATE permissions SET description = 'Manage safety data sheets' WHERE name = 'can_manage_sds';
