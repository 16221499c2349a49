-- The rows that name a task, indexed by it: deleting a program's tasks (an import replacing them,
-- a save deleting a branch) then finds the links, baseline entries and cashflow assignments that go
-- with each task without reading their whole tables.
CREATE INDEX program_dependencies_from ON program_dependencies(from_task_id);
CREATE INDEX program_dependencies_to ON program_dependencies(to_task_id);
CREATE INDEX program_tasks_parent ON program_tasks(parent_id);
CREATE INDEX program_baseline_tasks_task ON program_baseline_tasks(task_id);
CREATE INDEX program_task_sov_assignments_task ON program_task_sov_assignments(task_id);
CREATE INDEX program_task_ftc_assignments_task ON program_task_ftc_assignments(task_id);
