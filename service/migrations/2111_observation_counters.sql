-- The last observation number issued per project, raised in the same transaction that inserts the
-- observation, so that two raised at the same moment never share a number. Projects with
-- observations already start from their highest number.
CREATE TABLE observation_counters (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  last_number INTEGER NOT NULL
);
INSERT INTO observation_counters (project_id, last_number)
  SELECT project_id, MAX(observation_number) FROM observations GROUP BY project_id;
