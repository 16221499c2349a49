-- The meetings register lists a project's meetings newest first: read in that order from this index,
-- the rows need no sorting, so the register streams out of the database without a sorter's memory.
CREATE INDEX meetings_project_date ON meetings(project_id, meeting_date, meeting_number);
